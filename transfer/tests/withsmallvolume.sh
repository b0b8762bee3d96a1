#!/usr/bin/env bash
# Runs a test program with a small volume of its own as drive S: of the prefix (an 80 MiB
# tmpfs), named to the program by FTP_SMALL_VOLUME. Exit 77 when no volume can be mounted.
# usage: withsmallvolume.sh WINE_RUN PREFIX EXE [ARGS...]
set -uo pipefail
wine_run=$1 prefix=$2
shift 2
volume=$(mktemp -d)
mount -t tmpfs -o size=80m tmpfs "$volume" 2>/dev/null || { echo "cannot mount a small volume here"; rmdir "$volume"; exit 77; }
"$wine_run" "$prefix" cmd /c exit >/dev/null 2>&1 </dev/null || true
ln -sfn "$volume" "$prefix/dosdevices/s:"
cleanup() { rm -f "$prefix/dosdevices/s:"; umount "$volume"; rmdir "$volume"; }
trap cleanup EXIT
FTP_SMALL_VOLUME='S:\' "$wine_run" "$prefix" "$@"

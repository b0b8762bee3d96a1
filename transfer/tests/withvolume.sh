#!/usr/bin/env bash
# Runs a test program with a volume of its own in the prefix, named to the program by an
# environment variable: "small" is an 80 MiB tmpfs as drive S: (FTP_SMALL_VOLUME), "readonly"
# an empty tmpfs mounted read-only as drive R: (RECV_READONLY_VOLUME; not even root may write
# there). Exit 77 when no volume can be mounted.
# usage: withvolume.sh small|readonly WINE_RUN PREFIX EXE [ARGS...]
set -uo pipefail
kind=$1 wine_run=$2 prefix=$3
shift 3
case $kind in
  small) options=size=80m drive=s variable=FTP_SMALL_VOLUME ;;
  readonly) options=ro,size=1m drive=r variable=RECV_READONLY_VOLUME ;;
  *) echo "withvolume.sh: unknown volume $kind"; exit 2 ;;
esac
volume=$(mktemp -d)
mount -t tmpfs -o "$options" tmpfs "$volume" 2>/dev/null || { echo "cannot mount a volume here"; rmdir "$volume"; exit 77; }
"$wine_run" "$prefix" cmd /c exit >/dev/null 2>&1 </dev/null || true
ln -sfn "$volume" "$prefix/dosdevices/$drive:"
cleanup() { rm -f "$prefix/dosdevices/$drive:"; umount "$volume"; rmdir "$volume"; }
trap cleanup EXIT
env "$variable=${drive^^}:\\" "$wine_run" "$prefix" "$@"

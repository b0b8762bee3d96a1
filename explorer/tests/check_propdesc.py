#!/usr/bin/env python3
"""Checks the property description file: well-formed, and the MAC property as the folder names it."""
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/windows/2006/propertydescription}"


def main(path):
    root = ET.parse(path).getroot()
    props = root.findall(f"./{NS}propertyDescriptionList/{NS}propertyDescription")
    found = [p for p in props if p.get("name") == "Quintrel.WiFiDirect.MAC"]
    if len(found) != 1:
        return "the MAC property is not described exactly once"
    p = found[0]
    type_info = p.find(f"{NS}typeInfo")
    checks = {
        "formatID": (p.get("formatID") or "").upper(),
        "propID": p.get("propID"),
        "type": type_info.get("type") if type_info is not None else None,
    }
    wanted = {"formatID": "{6E28D332-B9FB-4D98-A93C-228F7B15EBE0}", "propID": "1", "type": "String"}
    bad = [f"{k}={checks[k]!r}" for k in wanted if checks[k] != wanted[k]]
    return "wrong " + ", ".join(bad) if bad else None


if __name__ == "__main__":
    error = main(sys.argv[1])
    if error:
        print(error)
        sys.exit(1)
    print("propdesc: ok")

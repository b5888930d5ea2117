#!/usr/bin/env python3
"""make_packages.py OUTDIR: the vendors' update package archives.

Each archive holds image/payload.xml, one element per line as the drivers
read it, and the payload files it names; a payload file's first line is the
firmware version an adapter reports once it is flashed with it. Besides the
regular packages: corrupt.zip (an archive cut short), escape.zip (an entry
that climbs out of the folder it is unpacked into) and oversized.zip (an
entry larger than the unpacker takes, 1 GiB by default).
"""
import os
import sys
import zipfile

# archive -> payloads (order, file, version, device names); order None
# leaves the attribute out.
PACKAGES = {
    "brocade_fc.zip": [
        (1, "image/brcd_425.bin", "3.2.1.0", ["425", "825"]),
        (2, "image/brcd_1860.bin", "3.2.1.1", ["1860"]),
    ],
    "emulex_fc.zip": [
        (2, "image/lpe12002.bin", "2.02a4", ["LPe12002"]),
        (1, "image/lpe16002.bin", "11.4.204.20", ["LPe16002"]),
    ],
    "emulex_cna.zip": [
        (None, "image/oce14102.bin", "11.4.204.25", ["OCe14102"]),
        (None, "image/oce11102.bin", "11.2.1263.0", ["OCe11102"]),
    ],
    "qlogic.zip": [
        (2, "image/qle8242_boot.bin", "4.16.18", ["QLE8242"]),
        (1, "image/qle8242_fw.bin", "4.16.17", ["QLE8242"]),
        (1, "image/qle2562.bin", "8.07.00", ["QLE2562"]),
    ],
    "broadcom.zip": [
        (1, "image/bcm57810.bin", "7.14.11", ["BCM57810"]),
        (1, "image/bcm57840.bin", "7.14.12", ["BCM57840"]),
    ],
    "lsi.zip": [
        (1, "image/sas9271.bin", "23.34.0.19", ["SAS9271-8i"]),
    ],
}

OVERSIZED_BYTES = (1 << 30) + (1 << 20)


def payload_config(payloads):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<updateConfiguration>"]
    for order, name, _, dfns in payloads:
        attr = "" if order is None else ' order="%d"' % order
        lines.append("<payload%s>%s" % (attr, name))
        for dfn in dfns:
            lines.append('<applicability type="DFN">%s</applicability>' % dfn)
        lines.append("</payload>")
    lines.append("</updateConfiguration>")
    return "\n".join(lines) + "\n"


def write_package(path, payloads, extra=()):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("image/payload.xml", payload_config(payloads))
        for _, name, version, _ in payloads:
            z.writestr(name, version + "\nfirmware image\n")
        for name, data in extra:
            z.writestr(zipfile.ZipInfo(name), data)


def write_oversized(path):
    payloads = [(1, "image/huge.bin", "9.9.9.9", ["425", "825", "1860"])]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("image/payload.xml", payload_config(payloads))
        block = b"9.9.9.9\n".ljust(1 << 20, b"\0")
        with z.open("image/huge.bin", "w", force_zip64=True) as f:
            f.write(block)
            zeros = bytes(1 << 20)
            for _ in range(OVERSIZED_BYTES // len(zeros) - 1):
                f.write(zeros)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, payloads in PACKAGES.items():
        write_package(os.path.join(out, name), payloads)
    write_package(os.path.join(out, "escape.zip"), PACKAGES["emulex_cna.zip"],
                  [("../escaped.bin", b"outside\n")])
    whole = os.path.join(out, "brocade_fc.zip")
    with open(whole, "rb") as f:
        data = f.read()
    with open(os.path.join(out, "corrupt.zip"), "wb") as f:
        f.write(data[: len(data) // 2])
    write_oversized(os.path.join(out, "oversized.zip"))


if __name__ == "__main__":
    main()

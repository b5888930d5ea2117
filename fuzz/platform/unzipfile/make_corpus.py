#!/usr/bin/env python3
"""Writes the seed archives of unzipfile_fuzz into corpus/unzipfile_fuzz/."""
import io
import os
import stat
import zipfile

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "unzipfile_fuzz")


def entry(name, mode, method):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = method
    info.create_system = 3
    info.external_attr = mode << 16
    return info


def archive(file, entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data, mode in entries:
            z.writestr(entry(name, mode, method), data)
    with open(os.path.join(out, file), "wb") as f:
        f.write(buffer.getvalue())


os.makedirs(out, exist_ok=True)
regular, folder = stat.S_IFREG | 0o644, stat.S_IFDIR | 0o755
archive("package.zip", [
    ("image/", b"", folder),
    ("image/payload.xml", b"<payload><row payload='fw/adapter.bin'/></payload>\n", regular),
    ("image/fw/adapter.bin", bytes(range(256)) * 8, regular),
])
archive("stored.zip", [("a/b/c.txt", b"stored text\n", regular), ("empty", b"", regular)],
        zipfile.ZIP_STORED)
archive("link_entry.zip", [("link", b"/etc/passwd", stat.S_IFLNK | 0o777)])
archive("traversal.zip", [("ok.txt", b"ok", regular), ("a/../../escape", b"x", regular)])
archive("through_link.zip", [("l/escape", b"x", regular)])
archive("replace_link.zip", [("l", b"plain file over the link", regular)])

#!/usr/bin/env python3
"""Makes the files that the deep scan's resource tests read.

usage: make_deep_fixtures.py OUTDIR

OUTDIR/hostile/  about 100 small files that expand without end, lie in their headers, or are
                 built to make a reader slow (bombs of every kind, a gzip whose header a reader
                 once misread, zip directory entries with data, decoders asking for huge windows,
                 PDF keyword floods, a zip with a huge central directory, truncated and damaged
                 archives, a link to a proc file that never ends).
OUTDIR/samples/  ordinary archives of many kinds made with Debian's archivers, each holding the
                 URL http://example.org/sample-NAME where NAME is the file's name.

The output depends only on this script: a stamp file records its hash, and a second run with the
same script does nothing.
"""

import base64
import hashlib
import io
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib

MiB = 1 << 20

# A gzip file whose nested headers an older libarchive read without checking their lengths.
GZIP_RECURSIVE = base64.b64decode(
    "H4sIAVAt7/c8AHD/AAD/H4sICQBkQAnr/3MJGwBw/wAA/x+LCAgIAFEACQkcAHD/AAD/H4sIEf8H/+/3PABw/wAA"
    "/x+LCAkAZEAJ6/9z7hsAcP8AAP8fiwgICABRAAkJHABw/wAA/x+LCBH/B///6wEJdxH/B///cwkbAHD/AAD/H4sI"
    "CAgAUQAJCRwAcP8AAP8fiwgR/wf/7/c8AHD/AAD/H4sICQBkQAnr/zwAcP8AAP8fiwgJAGRACev/c+5jaGEBCXcR"
    "/wf//3MJGwBw/wAA/x+LCAgIAFEACQkcAHD/AAD/H4sIEf8H/+/3PABw/wAA/x+LCAkAZEAJ6/88gcPCw8PDw8PD"
    "w8PBw8PDw8PDw8PDw8Plw8PDiAEAw0OfCAtdw8M=")


def run(cmd, data):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout


def compressors():
    """Byte-stream compressors by file suffix, made by Debian's programs."""
    return {
        "gz": lambda d: run(["gzip", "-nc"], d),
        "bz2": lambda d: run(["bzip2", "-c"], d),
        "xz": lambda d: run(["xz", "-c"], d),
        "zst": lambda d: run(["zstd", "-q", "-c"], d),
        "lz4": lambda d: run(["lz4", "-q", "-c"], d),
        "lz": lambda d: run(["lzip", "-c"], d),
        "Z": lambda d: run(["compress", "-c", "-f"], d),
    }


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def tar_of(members):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def zip_of(members, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
    return out.getvalue()


def cpio_of(members, fmt, workdir):
    """A cpio archive (fmt: newc, odc or bin) made by GNU cpio from files in workdir."""
    src = os.path.join(workdir, "cpio-src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    for name, data in members:
        write(os.path.join(src, name), data)
    names = "".join(n + "\n" for n, _ in members).encode()
    return subprocess.run(["cpio", "-o", "-H", fmt, "--quiet"], input=names, cwd=src,
                          stdout=subprocess.PIPE, check=True).stdout


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def deflate_zeros(n):
    """Raw deflate of n zero bytes, made piece by piece."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = bytes(MiB)
    out = [c.compress(piece) for _ in range(n // MiB)]
    out.append(c.flush())
    return b"".join(out)


def streamed_zip(entries):
    """A zip as a streaming writer makes it: every entry deflated with its sizes in a data
    descriptor after the data. entries: (name, raw deflate data, crc, size)."""
    out = io.BytesIO()
    central = []
    for name, data, crc, size in entries:
        offset = out.tell()
        n = name.encode()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x21, 0, 0, 0, len(n), 0))
        out.write(n)
        out.write(data)
        out.write(struct.pack("<IIII", 0x08074B50, crc, len(data) & 0xFFFFFFFF, size & 0xFFFFFFFF))
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 8, 8, 0, 0x21, crc,
                                   len(data) & 0xFFFFFFFF, size & 0xFFFFFFFF, len(n), 0, 0, 0, 0,
                                   0x10 if name.endswith("/") else 0, offset) + n)
    start = out.tell()
    for c in central:
        out.write(c)
    size = out.tell() - start
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central) & 0xFFFF,
                          len(central) & 0xFFFF, size, start, 0))
    return out.getvalue()


def many_entry_zip(count):
    """A zip of `count` empty stored entries, written directly (a few seconds for millions)."""
    local = []
    central = []
    offset = 0
    for i in range(count):
        n = b"%x" % i
        lh = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, 0, 0, 0, len(n), 0) + n
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, 10, 0, 0, 0, 0x21, 0,
                                   0, 0, len(n), 0, 0, 0, 0, 0, offset) + n)
        local.append(lh)
        offset += len(lh)
    cd = b"".join(central)
    eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, len(cd), offset, 0)
    return b"".join(local) + cd + eocd


def xz_small_dictionary(data):
    """An xz stream of one block made with a small dictionary."""
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32,
                         filters=[{"id": lzma.FILTER_LZMA2, "preset": 0}])


def xz_with_dictionary(xz, code):
    """`xz` (see xz_small_dictionary) with a block header that declares the dictionary size
    `code` (40: 4 GiB, 34: 512 MiB); the header's CRC is made right again."""
    x = bytearray(xz)
    at = 12
    size = (x[at] + 1) * 4
    header = x[at:at + size]
    flags = header[1]
    i = 2

    def varint(i):
        while header[i] & 0x80:
            i += 1
        return i + 1

    if flags & 0x40:
        i = varint(i)
    if flags & 0x80:
        i = varint(i)
    assert header[i] == 0x21 and header[i + 1] == 1  # LZMA2, one byte of properties
    header[i + 2] = code
    header[-4:] = struct.pack("<I", zlib.crc32(bytes(header[:-4])))
    x[at:at + size] = header
    return bytes(x)


def lzip_with_dictionary(data, code):
    """An lzip member whose header declares the dictionary byte `code` (0x1d: 512 MiB)."""
    z = bytearray(run(["lzip", "-0", "-c"], data))
    z[5] = code
    return bytes(z)


def zstd_with_window(data, log):
    """A zstd frame whose header asks for a window of 2^log bytes (content size unknown)."""
    return run(["zstd", "-q", "-c", "-1", "--long=%d" % log, "--no-content-size"], data)


def pdf_keywords(count, flate):
    head = b"%PDF-1.4\n1 0 obj\n<< /Length 0 " + (b"/Filter /FlateDecode " if flate else b"") + \
        b">>\n"
    return head + b"stream\n" * count


def pdf_tiny_streams(count):
    body = b"<</Filter/FlateDecode>>stream\nX\nendstream\n" * count
    return b"%PDF-1.4\n" + body


def make_samples(out, work):
    def url(name):
        return b"text before http://example.org/sample-" + name.encode() + b" text after\n"

    comp = compressors()
    for suffix, f in comp.items():
        name = "note.txt." + suffix
        write(os.path.join(out, name), f(url(name)))
        tname = "bundle.tar." + suffix
        write(os.path.join(out, tname), f(tar_of([("a.txt", b"x" * 5000), ("b.txt", url(tname))])))
    write(os.path.join(out, "bundle.tar"), tar_of([("b.txt", url("bundle.tar"))]))
    write(os.path.join(out, "bundle.zip"), zip_of([("dir/", b""), ("b.txt", url("bundle.zip"))]))
    write(os.path.join(out, "stored.zip"), zip_of([("b.txt", url("stored.zip"))],
                                                   zipfile.ZIP_STORED))
    write(os.path.join(out, "bzip2.zip"), zip_of([("b.txt", url("bzip2.zip"))], zipfile.ZIP_BZIP2))
    write(os.path.join(out, "lzma.zip"), zip_of([("b.txt", url("lzma.zip"))], zipfile.ZIP_LZMA))
    # zip(1) itself, with a folder and a second file
    src = os.path.join(work, "zipsrc")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(os.path.join(src, "docs"))
    write(os.path.join(src, "docs", "readme.txt"), url("infozip.zip"))
    write(os.path.join(src, "other.bin"), os.urandom(3000))
    subprocess.run(["zip", "-q", "-r", "-X", os.path.join(os.path.abspath(out), "infozip.zip"),
                    "docs", "other.bin"], cwd=src, check=True)
    for fmt in ("newc", "odc", "bin"):
        name = "archive-%s.cpio" % fmt
        write(os.path.join(out, name), cpio_of([("a.txt", url(name))], fmt, work))
    for suffix in ("gz", "xz", "Z"):
        name = "archive.cpio." + suffix
        write(os.path.join(out, name), comp[suffix](cpio_of([("a.txt", url(name))], "newc", work)))
    name = "nested.tar.gz"
    write(os.path.join(out, name), comp["gz"](tar_of([("in.zip", zip_of([("u.txt", url(name))]))])))
    name = "members.gz"  # two gzip members one after the other
    write(os.path.join(out, name), comp["gz"](b"first member\n") + comp["gz"](url(name)))
    name = "flate.pdf"
    z = zlib.compress(url(name))
    head = b"%PDF-1.4\n1 0 obj\n<< /Length " + str(len(z)).encode() + b" /Filter /FlateDecode >>\n"
    write(os.path.join(out, name), head + b"stream\n" + z + b"\nendstream\nendobj\n%%EOF\n")


def make_hostile(out, work):
    comp = compressors()
    zeros = bytes(256 * MiB)
    write(os.path.join(out, "gzip-recursive.gz"), GZIP_RECURSIVE)

    # Bombs: 256 MiB (or more) of zeros behind every compression, bare and in archives.
    for suffix, f in comp.items():
        write(os.path.join(out, "bomb.%s" % suffix), f(zeros))
    bomb_gz = comp["gz"](zeros)
    write(os.path.join(out, "bomb.tar.gz"), comp["gz"](tar_of([("z", zeros[:64 * MiB])] * 4)))
    write(os.path.join(out, "bomb-nested.zip"),
          zip_of([("a%d.gz" % i, bomb_gz) for i in range(8)], zipfile.ZIP_STORED))
    write(os.path.join(out, "bomb-zip-in-zip.zip"),
          zip_of([("in%d.zip" % i, zip_of([("z%d" % k, zeros[:64 * MiB]) for k in range(4)]))
                  for i in range(4)]))
    write(os.path.join(out, "bomb.cpio.gz"), comp["gz"](cpio_of([("z", zeros[:64 * MiB])], "newc",
                                                                 work)))
    write(os.path.join(out, "bomb-members.gz"), bomb_gz * 8)
    # Overlapping entries: one local file, many directory entries pointing at it.
    one = deflate_zeros(64 * MiB)
    crc = zlib.crc32(zeros[:64 * MiB])
    body = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(one), 64 * MiB, 1,
                       0) + b"z" + one
    cd = b"".join(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc,
                              len(one), 64 * MiB, 1, 0, 0, 0, 0, 0, 0) + b"z"
                  for _ in range(200))
    write(os.path.join(out, "bomb-overlap.zip"),
          body + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 200, 200, len(cd), len(body), 0))

    # Directory entries with data, sizes after the data, in a zip read as a stream.
    dzeros = deflate_zeros(1024 * MiB)
    dcrc = 0
    for _ in range(4):
        dcrc = zlib.crc32(zeros, dcrc)
    dirs = streamed_zip([("d%02d/" % i, dzeros, dcrc, 1024 * MiB) for i in range(20)] +
                        [("last.txt", deflate_raw(b"http://example.org/after-dirs\n"),
                          zlib.crc32(b"http://example.org/after-dirs\n"), 30)])
    write(os.path.join(out, "dir-entries.zip.gz"), comp["gz"](dirs))
    write(os.path.join(out, "dir-entries.zip.xz"), comp["xz"](dirs))
    write(os.path.join(out, "dir-entries-in.zip"), zip_of([("inner.zip", dirs)]))

    # Decoders asking for more memory than any one file may have.
    # Eight of each, for scans on many threads.
    xz = xz_small_dictionary(zeros)
    zst = zstd_with_window(zeros, 27)
    for i in range(8):
        write(os.path.join(out, "xz-dict-4g-%d.xz" % i), xz_with_dictionary(xz, 40))
        write(os.path.join(out, "xz-dict-512m-%d.xz" % i), xz_with_dictionary(xz, 34))
        write(os.path.join(out, "zstd-window-128m-%d.zst" % i), zst)
    write(os.path.join(out, "lzip-dict-512m.lz"), lzip_with_dictionary(zeros, 0x1D))

    # PDF keyword floods, and a flood of tiny broken streams.
    write(os.path.join(out, "pdf-stream-keywords.pdf"), pdf_keywords(2000000, True))
    write(os.path.join(out, "pdf-stream-keywords-plain.pdf"), pdf_keywords(2000000, False))
    write(os.path.join(out, "pdf-tiny-streams.pdf"), pdf_tiny_streams(300000))

    # A zip whose central directory lists 2,000,000 entries.
    write(os.path.join(out, "zip-2m-entries.zip"), many_entry_zip(2000000))

    # A proc file whose size says 0 and whose reading never ends.
    link = os.path.join(out, "pagemap-link")
    if not os.path.lexists(link):
        os.symlink("/proc/self/pagemap", link)

    # Damage: every sample cut short and with bytes changed.
    rng = random.Random(20)
    samples = os.path.join(os.path.dirname(out), "samples")
    for name in sorted(os.listdir(samples)):
        data = open(os.path.join(samples, name), "rb").read()
        write(os.path.join(out, "cut-" + name), data[:len(data) // 2])
        bad = bytearray(data)
        for _ in range(4):
            at = rng.randrange(min(len(bad), 64), len(bad)) if len(bad) > 64 else 0
            bad[at] ^= 0x5A
        write(os.path.join(out, "flip-" + name), bytes(bad))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    stamp = os.path.join(out, "stamp")
    digest = hashlib.sha256(open(__file__, "rb").read()).hexdigest()
    if os.path.exists(stamp) and open(stamp).read() == digest:
        return
    shutil.rmtree(out, ignore_errors=True)
    work = os.path.join(out, "work")
    for d in ("samples", "hostile", "work"):
        os.makedirs(os.path.join(out, d))
    make_samples(os.path.join(out, "samples"), work)
    make_hostile(os.path.join(out, "hostile"), work)
    shutil.rmtree(work)
    with open(stamp, "w") as f:
        f.write(digest)


if __name__ == "__main__":
    main()

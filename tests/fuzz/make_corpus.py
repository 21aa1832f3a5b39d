#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/.

Each seed is laid out as its target's header comment says: steering bytes,
then the payload. The files are committed; this script only says where they
came from and remakes them when a layout changes. Inputs that once found a
fault are kept beside them as regression-*; this script leaves those alone.

    tests/fuzz/make_corpus.py
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

GBK, UTF8, UTF16LE, UTF16BE = 0, 1, 2, 3  # codec charsets
ANSI, UNICODE, UNICODE_BE, UTF8_FORM = 0, 1, 2, 3  # line forms


def le(text):
    return text.encode("utf-16-le", "surrogatepass")


def be(text):
    return text.encode("utf-16-be", "surrogatepass")


def sizes(*pieces):
    return bytes([len(pieces)]) + bytes(pieces)


def text_encoding(options, edge, payload):
    return bytes([options]) + struct.pack("<H", edge) + payload


def codec(options, pieces, payload):
    return bytes([options]) + sizes(*pieces) + payload


def lines(form, pieces, payload):
    return bytes([form]) + sizes(*pieces) + payload


def number(value):
    return struct.pack("<q", value)


def field(data):
    return bytes([len(data)]) + data


def records(started, *items):
    return b"\x01" + number(started) + b"".join(items)


SEEDS = {
    "text_encoding_fuzz": {
        "ascii": text_encoding(0, 0, b"hello\r\nworld\r\n"),
        "utf8": text_encoding(0, 0, "café 中文\r\n".encode()),
        "gbk": text_encoding(0, 0, "你好，世界".encode("cp936")),
        "marks": text_encoding(0, 0, b"\xef\xbb\xbfabc"),
        "utf16le-mark": text_encoding(0, 0, b"\xff\xfe" + le("ab")),
        "utf16be-mark": text_encoding(0, 0, b"\xfe\xff" + be("ab")),
        "utf16-no-mark": text_encoding(0, 0, le("ab\r\n")),
        "lenient-leads": text_encoding(0, 0, b"\xf8\x88\x80\x80\x80\xc0\x80\xed\xa0\x80"),
        # Long files: the payload's head, filler, and the sample's edge.
        "cut-at-edge": text_encoding(1, 1, "é!".encode()),
        "zero-past-edge": text_encoding(1, 1, b"a\x00"),
        "mark-then-cut": text_encoding(1 | 3 << 1, 2, b"\xef\xbb\xbf\xe4\xb8\x8a"),
        "open-mark-cut": text_encoding(1 | 2 << 1, 1, b"\xef\xbb\xc3\xa9"),
    },
    "codec_fuzz": {
        "gbk": codec(GBK, [1, 2, 3], "你好 ok".encode("cp936") + b"\x80" + b"\x81\x80\xff\x81\x20"),
        "utf8": codec(UTF8 | 4, [1, 3], "a😀é上".encode() + b"\xed\xa0\x80\xc0\x80\xf0\x9f"),
        "utf16le": codec(UTF16LE, [1, 0, 3], le("A你😀") + b"\x3d\xd8A\x00\x00\xdcB"),
        "utf16be": codec(UTF16BE | 4, [2, 1], be("A你😀") + b"\xd8\x3d\x00A\xdc\x80B"),
        "utf8-across-blocks": codec(UTF8 | 8 | 5 << 4, [0xF0, 7], "中😀".encode() * 3),
        "gbk-across-blocks": codec(GBK | 8 | 3 << 4, [0xF1], "汉字".encode("cp936") + b"\x81"),
        "utf16le-across-blocks": codec(UTF16LE | 8 | 7 << 4, [0xF2, 1], le("😀x" * 8)),
    },
    "line_stream_fuzz": {
        "ansi": lines(ANSI, [1, 2], b"a\r\nb\nc\rd\r\r\n\x81\ne"),
        "gbk": lines(ANSI, [3], "第一行\r\n第二行".encode("cp936")),
        "unicode": lines(UNICODE, [1, 3], b"\xff\xfe" + le("a\r\nb\n") + b"\x0a\x0d"),
        "unicode-odd": lines(UNICODE, [1], le("a\nb") + b"c"),
        "unicode-be": lines(UNICODE_BE, [2, 5], b"\xfe\xff" + be("a\r\n上\n\r")),
        "utf8": lines(UTF8_FORM, [1], b"\xef\xbb\xbf" + "é\r\nb\n".encode() + b"\xef\xbb\xbf"),
        "utf8-open-mark": lines(UTF8_FORM, [1, 1], b"\xef\xbb"),
        "empty-lines": lines(ANSI, [], b"\n\n\r\n"),
    },
    "replace_journal_fuzz": {
        "record": b"\x00"
        + b"kelvaro-replace 2\n"
        b"source 2049 1234 77 6 19\n/tmp/~tmpAbCdEfGhIj\n"
        b"target 1 2049 99 78 12 10\n/home/a\nb\n"
        b"end\n",
        "new-target": b"\x00"
        + b"kelvaro-replace 2\nsource 1 2 0 3 2\n/s\ntarget 0 5 6 7 0 6\n/\xe6\x96\x87 x\nend\n",
        "to-format": b"\x01" + bytes(range(1, 65)) + b"\x01" + b"tmp/~tmp0123456789\0home/\xe6\x96\x87\n",
    },
    "backup_manifest_fuzz": {
        "manifest": b"\x00"
        + b"kelvaro-backup 1\n"
        b"run 1718000000\n"
        b"original /data/a%20b.txt 1\n"
        b"created /data/new.txt\n"
        b"folder /data/out\n"
        b"writing /data/a%20b.txt 5 "
        + b"ab" * 32
        + b" 2049 131 77\n"
        b"wrote /data/a%20b.txt 5 1718000000123456789 "
        + b"ab" * 32
        + b" 2049 131 77\n"
        b"wrote /data/new.txt 0 1 "
        + b"cd" * 32
        + b"\n"
        b"removed /data/new.txt\n"
        b"undone /data/a%20b.txt\n"
        b"state completed 1718000001\n"
        b"wrote /data/a%20b.txt 6 1 torn",
        "damaged": b"\x00kelvaro-backup 1\noriginal /a 2\noriginal /b 1\ncreated ../c\n",
        "not-a-manifest": b"\x00kelvaro-backup 2\nrun 1\n",
        "fields": b"\x00/data/%41%4a%2%g0/\xe4\xb8\xad\xff",
        "records": records(
            1718000000,
            b"\x00" + field(b"data/a b.txt") + b"\x00",
            b"\x01" + field("数据/\n新.txt".encode()),
            b"\x02" + field(b"data/out"),
            b"\x08" + field(b"data/a b.txt") + number(5) + bytes(range(32))
            + b"\x01" + number(2049) + number(131) + number(77),
            b"\x03" + field(b"data/a b.txt") + number(5) + number(-1) + bytes(range(32))
            + b"\x01" + number(2049) + number(131) + number(77),
            b"\x04" + field("数据/\n新.txt".encode()),
            b"\x05" + field(b"data/a b.txt"),
            b"\x06" + field(b"\x01") + number(1718000001),
            b"\x07" + b"wrote /data/a%20b.txt 7",
        ),
        "odd-records": records(
            -5,
            b"\x00" + field(b"") + b"\x02",
            b"\x00" + field(b"p\x00q") + b"\x01",
            b"\x03" + field(b"unknown") + number(1) + number(2) + bytes(32) + b"\x00",
            b"\x01" + field(b"%\xc0\x80\x7f"),
        ),
    },
    "settings_values_fuzz": {
        "plain": b"\x00  1234 ",
        "lowest": b"\x00-2147483648",
        "past-highest": b"\x002147483648",
        "signs": b"\x02\t+-1",
        "zeros": b"\x00+000000000000000000042\t",
        "fullwidth": b"\x01" + le("１２"),
    },
    "command_line_fuzz": {
        "split": b"/work\0split\0txtLines=1000\0OptSplitMode=0\0data.csv",
        "backup-merge": b"/work/\0--backup\0merge\0txtUniteFile=all.txt\0--\0a=b.txt\0--\0/c",
        "undo": b"/work\0undo",
        "undo-extra": b"/work\0undo\0x",
        "help": b"\0--help\0split",
        "find": b"/w\x003\0--help\0-x\0sub/../y\0=\0",
        "no-folder": b"\0reverse\0/abs\0rel",
        "missing": b"/w\0txtLines=1",
        "crlf-twice": b"e\0--crlf\0find\0\0--crlf",
    },
    "map_settings_fuzz": {
        "texts": b"\xc0txtLines=1000\0\xc0txtReplaceOld=x=y\0\xc0txtSearchKey=\xe4\xb8\xad\xff",
        "boxes": b"\xc0ChkSplitOutSubFolder=1\0\xc0ChkTxtCompare=2\0\xc0ChkCount=0413\0\xc0ChkCount=5",
        "lists": b"\xc0CmbNewNameMaskLength=7\0\xc0CmbDelCondition=3\0\xc0CmbLineHeader=0000000001",
        "groups": b"\xc0OptDelLine=6\0\xc0OptSplitMode=2\0\xc0OptCommand=1\0\xc0OptDelColumnMode=04",
        "refused": b"\xc0lblDistinct=x\0\xc0CmdDo=\0\xc0OptSplitMode(1)=1\0\xc0ChkCount(2)=1\0\xc0nothing",
        "by-index": bytes([0, 0, 2]) + b"1\0" + bytes([3]) + b"12\0" + bytes([20]) + b"01",
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()

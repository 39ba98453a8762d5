#!/usr/bin/env python3
"""The benchmark's .DAS files and a plain fixed-width concatenation of them.

    reference.py make FOLDER [ROWS] [COLUMNS]
        writes a.DAS and b.DAS (four matrices of ROWS x COLUMNS, default
        10,000 x 50: RTs "%5d", error percentages "%5.1f", about 1 in 50
        fields "****") and bench.cat, which takes subject columns 1-COLUMNS
        of a and 1-COLUMNS/2 of b, and item columns 1-COLUMNS of a and
        COLUMNS/5-COLUMNS/2 of b
    reference.py concat CATFILE OUTPUT
        does what the .CAT file says (the lines bench.cat uses: comments,
        title:, dasfile:, subject:, item:, the widths and precisions) and
        writes OUTPUT as Zuzadaduvaz writes its .DAS file (CR LF, "****"
        for missing cells and below a column's end)
"""
import os
import random
import sys

HEADERS = ("SUBJECT RT", "SUBJ % ERRS", "ITEM RT", "ITEM % ERRS")


def make(folder, rows=10000, columns=50):
    rows, columns = int(rows), int(columns)
    rnd = random.Random(9)
    for name in ("a.DAS", "b.DAS"):
        out = ["written by the lab's script"]
        for h in HEADERS:
            out.append("SUBJECT RT    " + name if h == "SUBJECT RT" else h)
            err = "ERRS" in h
            for _ in range(rows):
                out.append("".join(
                    " ****" if rnd.random() < 0.02 else
                    ("%5.1f" % (rnd.randint(0, 1000) / 10) if err else "%5d" % rnd.randint(150, 3000))
                    for _ in range(columns)))
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write("\r\n".join(out) + "\r\n")
    with open(os.path.join(folder, "bench.cat"), "w", newline="") as f:
        f.write("# the benchmark's concatenation\r\ntitle: bench\r\n"
                "dasfile: a.DAS\r\nsubject: 1-%d\r\nitem: 1-%d\r\n"
                "dasfile: b.DAS\r\nsubject: 1-%d\r\nitem: %d-%d\r\n"
                % (columns, columns, columns // 2, columns // 5, columns // 2))


def readdas(path, widths):
    """The four matrices as lists of columns; a cell is a float or None
    (missing).  A short row's missing fields are missing cells."""
    matrices, m = {}, None
    with open(path, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\r\n").decode("latin-1")
            if line.startswith("SUBJECT RT"):
                m = "SUBJECT RT"
            elif line in HEADERS:
                m = line
            elif m is not None and line:
                cols = matrices.setdefault(m, [])
                w = widths[m]
                fields = [line[i:i + w].strip() for i in range(0, len(line), w)]
                rows = max((len(c) for c in cols), default=0)
                cols += [[None] * rows for _ in range(len(fields) - len(cols))]
                for k, col in enumerate(cols):
                    col.append(cell(fields[k]) if k < len(fields) else None)
    return matrices


def cell(text):
    """A field's value: blank is 0, something that is no number is None."""
    try:
        return float(text) if text else 0.0
    except ValueError:
        return None


def columnlist(text):
    cols = []
    for part in text.replace(" - ", "-").split():
        a, _, b = part.partition("-")
        cols += range(int(a), int(b) + 1) if b else [int(a)]
    return cols


def concat(catfile, output):
    os.chdir(os.path.dirname(os.path.abspath(catfile)))
    set_ = {"rt_width": 5, "rt_precision": 0, "err_width": 5, "err_precision": 1}
    title, files, current = None, {}, None
    out = {h: [] for h in HEADERS}
    for raw in open(catfile, "rb"):
        line = raw.rstrip(b"\r\n").decode("utf-8")
        key, _, value = line.partition(":")
        key = key.lower()
        if line.startswith("#") or not line.strip():
            continue
        if key == "title":
            title = value if title is None else title
        elif key in set_:
            set_[key] = int(value)
        elif key == "dasfile":
            name = value.strip()
            if name not in files:
                w = {h: set_["err_width" if "ERRS" in h else "rt_width"] for h in HEADERS}
                files[name] = readdas(name, w)
            current = files[name]
        elif key in ("subject", "item"):
            pair = HEADERS[:2] if key == "subject" else HEADERS[2:]
            for h in pair:
                source = current.get(h, [])
                if source:
                    out[h] += [source[k - 1] for k in columnlist(value)]
        else:
            sys.exit("unknown line: " + line)
    lines = []
    for h in HEADERS:
        cols = out[h]
        if not cols:
            continue
        lines.append("SUBJECT RT    " + (title or "") if h == "SUBJECT RT" else h)
        err = "ERRS" in h
        w = set_["err_width" if err else "rt_width"]
        p = set_["err_precision" if err else "rt_precision"]
        for r in range(max(len(c) for c in cols)):
            lines.append("".join("%*s" % (w, "****") if r >= len(c) or c[r] is None
                                 else "%*.*f" % (w, p, c[r]) for c in cols))
    with open(output, "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in lines))


if __name__ == "__main__":
    {"make": make, "concat": concat}[sys.argv[1]](*sys.argv[2:])

#!/usr/bin/env python3
"""Makes a manual page (roff, section 6) from its text in docs/man/ and the README.

    tools/manpage.py PAGE.txt README.md VERSION OUT.6

PAGE.txt holds the page's own sections ("# NAME" and so on, paragraphs, "- " items, `code` and
*words*); a line "@options", "@door", "@keys", "@environment" or "@exit" stands for the README's
option table, its door options, key script grammar, environment table or exit codes, so the page and the README cannot
tell two stories.
"""
import re
import sys


def roff_text(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1).replace("-", "\\-") + "\\fR", text)
    text = text.replace("\\e-", "\\-")
    text = re.sub(r"\*([^*\s][^*]*)\*", r"\\fI\1\\fR", text)
    text = text.replace("…", "...").replace("—", "\\(em").replace("–", "\\(en")
    text = text.replace("×", "x")
    text = text.replace("\u2190", "<-").replace("\u2192", "->")
    out = []
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith(".") or line.startswith("'"):
            line = "\\&" + line
        out.append(line)
    return "\n".join(out)


def paragraphs(lines):
    """Paragraphs and "- " items of markdown-ish lines, as roff."""
    out, para, item = [], [], False

    def flush():
        nonlocal para, item
        if para:
            out.append(".IP \\(bu 2" if item else ".PP")
            out.append(roff_text(" ".join(para)))
        para, item = [], False

    for line in lines:
        if not line.strip():
            flush()
        elif line.startswith("- "):
            flush()
            para, item = [line[2:].strip()], True
        elif line.startswith("    ") and not item:
            flush()
            out += [".PP", ".RS 4", ".nf", roff_text(line.strip()), ".fi", ".RE"]
        else:
            para.append(line.strip())
    flush()
    return out


def readme_part(readme, start, stop):
    lines = readme.split("\n")
    begin = next(i for i, l in enumerate(lines) if l.strip() == start)
    end = next((i for i in range(begin + 1, len(lines)) if stop(lines[i])), len(lines))
    return lines[begin + 1:end]


def table_rows(lines, first_header):
    rows, inside = [], False
    for line in lines:
        if line.startswith("| " + first_header + " "):
            inside = True
            continue
        if inside:
            if line.startswith("|---"):
                continue
            if not line.startswith("|"):
                break
            cells = re.split(r"(?<!\\)\|", line.strip())[1:-1]
            rows.append([c.strip().replace("\\|", "|") for c in cells])
    if not rows:
        sys.exit("manpage.py: the README has no table headed '" + first_header + "'")
    return rows


def tagged(rows):
    out = []
    for name, meaning in rows:
        out += [".TP", roff_text(name), roff_text(meaning[0].upper() + meaning[1:] + ".")]
    return out


def main():
    page_file, readme_file, version, out_file = sys.argv[1:5]
    readme = open(readme_file, encoding="utf-8").read()
    page = open(page_file, encoding="utf-8").read().split("\n")
    automation = readme_part(readme, "## Automation options", lambda l: l.startswith("## "))
    name = page_file.rsplit("/", 1)[-1].split(".")[0]
    roff = ['.\\" Made by tools/manpage.py from docs/man/' + name + '.6.txt and README.md.',
            '.TH %s 6 "" "KiV Pack 16 %s" "Games"' % (name.upper(), version)]
    body = []
    for line in page:
        if line.startswith("# "):
            roff += paragraphs(body)
            body = []
            roff.append(".SH " + line[2:].strip().upper())
        elif line.strip() == "@options":
            roff += paragraphs(body)
            body = []
            roff += tagged(table_rows(automation, "option"))
        elif line.strip() == "@door":
            roff += paragraphs(body)
            body = []
            bbs = readme_part(readme, "## On a BBS", lambda l: l.startswith("## "))
            roff += tagged(table_rows(bbs, "option"))
        elif line.strip() == "@environment":
            roff += paragraphs(body)
            body = []
            rows = [r for r in table_rows(automation, "variable") if "./run" not in r[1]]
            roff += tagged(rows)
        elif line.strip() == "@keys":
            roff += paragraphs(body)
            body = []
            grammar = readme_part(readme, "### Key scripts", lambda l: l.startswith("#"))
            roff += paragraphs([l for l in grammar if "./run" not in l])
        elif line.strip() == "@exit":
            roff += paragraphs(body)
            body = []
            text = next(p for p in "\n".join(automation).split("\n\n") if p.startswith("Exit codes:"))
            text = text[len("Exit codes:"):].strip()
            roff += paragraphs((text[0].upper() + text[1:]).split("\n"))
        else:
            body.append(line)
    roff += paragraphs(body)
    with open(out_file, "w", encoding="utf-8") as out:
        out.write("\n".join(roff) + "\n")


main()

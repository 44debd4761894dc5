#!/usr/bin/env python3
"""Remakes data/tlg-codes.tsv, the TLG codes the tlg dialect reads, from a table of the codes as
read from the TLG Beta Code Manual (code, code points, label, group, source, certainty).

    python3 tools/make_tlg_codes.py MANUAL_TABLE > data/tlg-codes.tsv

Only the numbered codes of the signs (#), punctuation (%), brackets ([ ]), quotation marks ("),
marks over spans (< >), page layout (@) and text types ({ }) are kept: the letters, the marks
and the font codes ($ &) are tessarix's own. Ranges ("@22-@29", "[35-]49") become one row per
code, each text type {n gets its closing }n, and every row the sources disagree on is settled
here, by the Unicode names, in SETTLED below; the note column of the row says how.
"""

import csv
import re
import sys
import unicodedata

GROUPS = {"#", "%", "[ ]", '"', "< >", "@", "{ }"}
FORMAT_GROUPS = {"@", "{ }"}  # page layout and text types: no character at all

# code: (code points, the Unicode name each must have, why). The names are checked against
# Python's unicodedata, so a slip in a number here stops the script.
SETTLED = {
    "[5": ([0x2E24], ["BOTTOM LEFT HALF BRACKET"], "half bracket"),
    "]5": ([0x2E25], ["BOTTOM RIGHT HALF BRACKET"], "half bracket"),
    "[6": ([0x2E22], ["TOP LEFT HALF BRACKET"], "half bracket"),
    "]6": ([0x2E23], ["TOP RIGHT HALF BRACKET"], "half bracket"),
    "[7": ([0x2E22], ["TOP LEFT HALF BRACKET"], "half bracket"),
    "]7": ([0x2E25], ["BOTTOM RIGHT HALF BRACKET"], "half bracket"),
    "[8": ([0x2E24], ["BOTTOM LEFT HALF BRACKET"], "half bracket"),
    "]8": ([0x2E23], ["TOP RIGHT HALF BRACKET"], "half bracket"),
    "]17": ([0x230B, 0x230B], ["RIGHT FLOOR", "RIGHT FLOOR"],
            "the label says right; the 2008 guide's U+230A is LEFT FLOOR"),
    "]30": ([0x239E], ["RIGHT PARENTHESIS UPPER HOOK"],
            "the label's name; the 2016 edition's U+329E is CIRCLED IDEOGRAPH PRINT"),
    "]32": ([0x23A0], ["RIGHT PARENTHESIS LOWER HOOK"],
            "the label's name; the 2016 edition's U+32A0 is CIRCLED IDEOGRAPH ITEM"),
    "[82": ([0x2E20], ["LEFT VERTICAL BAR WITH QUILL"], "quill bar"),
    "]82": ([0x2E21], ["RIGHT VERTICAL BAR WITH QUILL"], "quill bar"),
    "[83": ([0x2E21], ["RIGHT VERTICAL BAR WITH QUILL"], "quill bar"),
    "]83": ([0x2E20], ["LEFT VERTICAL BAR WITH QUILL"], "quill bar"),
    "[84": ([0x2E26], ["LEFT SIDEWAYS U BRACKET"], "sideways U"),
    "]84": ([0x2E27], ["RIGHT SIDEWAYS U BRACKET"], "sideways U"),
    "[85": ([0x2E28], ["LEFT DOUBLE PARENTHESIS"], "double parenthesis"),
    "]85": ([0x2E29], ["RIGHT DOUBLE PARENTHESIS"], "double parenthesis"),
    "%97": ([0x0307], ["COMBINING DOT ABOVE"],
            "the label's name, as the 2008 guide; the 2016 edition's U+0308 is the diaeresis"),
    "%128": ([0x0302], ["COMBINING CIRCUMFLEX ACCENT"],
             "the label's name, as the 2016 edition; the 2008 guide's U+030C is the caron"),
    "#116": ([0x2053], ["SWUNG DASH"],
             "the label's Unicode name, as the 2016 edition; the 2008 guide gives the obol "
             "sign U+1017C, of which this is a glyph variant"),
    "#533": ([0x03DA], ["GREEK LETTER STIGMA"],
             "the 2016 edition's code point, the sign the manual says to type as *#2 instead; "
             "the label names the lunate glyph it was drawn with"),
    "#550": ([0x2E2C], ["SQUARED FOUR DOT PUNCTUATION"],
             "the label names four dot punctuation in a square glyph; the sources give two "
             "colons or U+2E2E, which is REVERSED QUESTION MARK"),
    "#694": ([0x1D23C], ["GREEK INSTRUMENTAL NOTATION SYMBOL-49"],
             "the label's name, as the 2016 edition; the 2008 guide's U+0396 is ZETA"),
    "#534": ([0x0302], ["COMBINING CIRCUMFLEX ACCENT"],
             "of the two forms the manual gives, the first; the other is U+02C6"),
}
# Marks over a span that the 2008 guide gives a combining character: the manual says they are
# drawn by styling, and the character at the code's own place would mark the letter before it.
for code, cp in (("<18", "U+0336"), ("<31", "U+0336"), ("<32", "U+0305")):
    SETTLED[code] = (None, None, "formatting, as the label says (drawn by styling); the 2008 "
                     "guide's %s at the code's own place would mark the letter before it" % cp)
for code in ("#67", "#803", "#835", "#866"):
    SETTLED[code] = ([0x03A7], ["GREEK CAPITAL LETTER CHI"],
                     "the Attic sign for one thousand and for one eighth is chi (Unicode has "
                     "no sign of its own for it); the label's xi is a slip")
HALF_BRACKET_WHY = ("the label names a corner bracket of editions, Unicode's half bracket, as the "
                    "2008 guide; the 2016 edition's floor and ceiling signs are mathematical and "
                    "its proposed U+2E42-U+2E45 are other characters")
QUILL_WHY = ("the label's Unicode name, as the 2008 guide; the 2016 edition's U+2E40-U+2E49 "
             "are other characters")
WHY = {"half bracket": HALF_BRACKET_WHY, "quill bar": QUILL_WHY, "sideways U": QUILL_WHY,
       "double parenthesis": QUILL_WHY}


def code_points(field):
    return [int(u[2:], 16) for u in field.split()]


def written(cps):
    return " ".join("U+%04X" % c for c in cps)


def expand(code):
    """The codes of a range row ("@22-@29", "[35-]49", "<50->59"), or the one code."""
    m = re.fullmatch(r"([^0-9]+)(\d+)-([^0-9]+)(\d+)", code)
    if m is None:
        return [code]
    first, low, last, high = m.group(1), int(m.group(2)), m.group(3), int(m.group(4))
    heads = [first] if first == last else [first, last]
    return [h + str(n) for h in heads for n in range(low, high + 1)]


def characters(code, uni, name, group):
    """The characters column and the note for one code."""
    if code in SETTLED:
        cps, names, why = SETTLED[code]
        if cps is None:
            return "format", "settled: " + why
        for c, n in zip(cps, names):
            if unicodedata.name(chr(c)) != n:
                sys.exit("make_tlg_codes: U+%04X is not %s" % (c, n))
        return written(cps), "settled: " + WHY.get(why, why)
    over_span = "(opens span)" in name or "(closes span)" in name
    if group in FORMAT_GROUPS or (group == "< >" and (uni == "-" or over_span)):
        note = ""
        if uni != "-":
            note = ("drawn over the span it opens or closes (%s), not at the code's own place: "
                    "formatting" % uni)
        return "format", note
    if uni == "-":
        return "none", "no character in Unicode, or none defined: left as typed"
    forms = [f.strip() for f in uni.split("/")]
    if len(forms) == 2 and group == '"':
        return " / ".join(written(code_points(f)) for f in forms), "opens, then closes"
    if len(forms) != 1:
        sys.exit("make_tlg_codes: %s has forms %s and is not settled" % (code, uni))
    for c in code_points(forms[0]):
        unicodedata.name(chr(c))  # a code point Unicode does not have stops the script
    return forms[0], ""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_tlg_codes.py MANUAL_TABLE")
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    def write(*fields):
        print("\t".join(fields))

    write("code", "characters", "name", "source", "note")
    seen = set()
    for row in rows:
        group = row["group"]
        if group not in GROUPS or row["code"] in ("}n", "}"):
            continue  # the closing forms are made from the opening ones below
        name = re.sub(r"\s*⟨CONFLICT:.*⟩", "", row["name"]).strip()
        codes = expand(row["code"])
        for code in codes:
            chars, note = characters(code, row["unicode"], name, group)
            if len(codes) > 1:
                note = "; ".join(n for n in ("one of " + row["code"], note) if n)
            if code in seen:
                sys.exit("make_tlg_codes: %s twice" % code)
            seen.add(code)
            write(code, chars, name, row["source"], note)
            if code.startswith("{"):
                closing = "}" + code[1:]
                seen.add(closing)
                write(closing, "format", "closes " + code, row["source"],
                      "inferred: the manual lists only the opening code")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes htmlesc.txt: every named character entity of HTML 4 and a few
common later ones, each as the code point it stands for.  The names and code
points come from Python's html.entities, so none is typed in by hand.

Run it from this folder: python3 makeentities.py > htmlesc.txt
"""
import html.entities

# Later names that wiki texts use; everything else of HTML 5 is left out.
LATER = ["apos", "dash", "half", "hairsp", "numsp", "puncsp"]


def main():
    entities = dict(html.entities.name2codepoint)
    for name in LATER:
        text = html.entities.html5[name + ";"]
        assert len(text) == 1, name
        entities[name] = ord(text)
    print("# HTML character entities, written by makeentities.py: the 252 of HTML 4")
    print("# and " + ", ".join(LATER) + ".  Each stands for a code point, which")
    print("# the preset's code-point table turns into its bytes; a character that")
    print("# table lacks becomes \"?\".  Names are compared exactly, case included.")
    for name, code in sorted(entities.items(), key=lambda item: (item[1], item[0])):
        line = "%-8s U+%04X" % (name, code)
        if code > 0xA0 and chr(code).isprintable() and not chr(code).isspace():
            line += "  # " + chr(code)
        print(line)


main()

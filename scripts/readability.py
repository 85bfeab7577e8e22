#!/usr/bin/env python3
"""What is left of wiki markup in the dictionary, per 100 articles.

Converts each XML export of the corpus with the built converter, once as it
is and once with `clean`, joins each headword's pieces, leaves redirects out
and counts, per 100 articles, the articles whose text still shows each kind
of markup.  Where Debian's python3-mwparserfromhell is installed, the same
articles are run through its plain-text function (strip_code) for
comparison.  Also checks that every article's lead sentence is in its first
entry, that redirects are recognised, and, for the SQL twins of the exports,
that clean keeps the main namespace only.  Where npm's wtf_wikipedia is
installed (--wtf, the folder that holds its node_modules), the words of each
article's lead section as that library renders it are looked for in the
clean text: a word it shows that the clean text lacks is lost.

Usage: readability.py --bin build/bin --corpus ../shared/corpus [--work DIR] [--wtf DIR]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

try:
    import mwparserfromhell
except ImportError:  # the comparison column is left out
    mwparserfromhell = None

FILES = r"(?:File|Image|Datei|Bild|Fichier|Archivo|Imagen|Bestand|Afbeelding|Plik|Grafika|Immagine|Файл)"
CATEGORIES = r"(?:Category|Kategorie|Catégorie|Categoría|Categoria|Categorie|Kategoria|Категория)"

# Each row: its label and a test on an article's joined text.
ROWS = [
    ("template braces `{{ }}`", lambda t: "{{" in t or "}}" in t),
    ("`{{cite …`", lambda t: re.search(r"\{\{\s*cite", t, re.I) is not None),
    ("file or image link `[File:`", lambda t: re.search(r"\[\s*:?\s*" + FILES + r"\s*:", t, re.I) is not None),
    ("caption remnants `thumb\\|`", lambda t: re.search(r"\b(?:thumb|thumbnail|miniatur|mini|rahmenlos|hochkant)\s*\|", t) is not None),
    ("category link", lambda t: re.search(r"\[\s*" + CATEGORIES + r"\s*:", t, re.I) is not None),
    ("headings `== … ==`", lambda t: re.search(r"==[^=\n]{1,200}==", t) is not None),
    ("piped link shown as `[target\\|label]`", lambda t: re.search(r"\[[^\[\]|{}]{1,255}\|[^\[\]{}]{0,255}\]", t) is not None),
    ("external link `[http…`", lambda t: re.search(r"\[\s*(?:https?:|ftp:|//)", t, re.I) is not None),
    ("table markup `{\\|`, `\\|-`, `\\|}`", lambda t: "{|" in t or "|-" in t or "|}" in t),
    ("HTML comment remnants", lambda t: "<!--" in t or "-->" in t),
    ("double blanks", lambda t: "  " in t),
]

NS = "{http://www.mediawiki.org/xml/export-0.10/}"


def pages(path):
    """(title, namespace, is redirect, text) of every page of an export."""
    for _, element in ElementTree.iterparse(path):
        tag = element.tag.rsplit("}", 1)[-1]
        if tag != "page":
            continue
        get = lambda name: next((e for e in element.iter() if e.tag.rsplit("}", 1)[-1] == name), None)
        title = get("title").text or ""
        ns_element = get("ns")
        ns = int(ns_element.text) if ns_element is not None else 0
        redirect = get("redirect") is not None
        text_element = get("text")
        text = text_element.text if text_element is not None and text_element.text else ""
        yield title, ns, redirect, text
        element.clear()


def convert(binary, dump, out, clean):
    arguments = [os.path.join(binary, "lexiform"), dump, out, "quiet"] + (["clean"] if clean else [])
    result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit("readability: %s failed with exit code %d:\n%s" % (" ".join(arguments), result.returncode,
                                                                     result.stdout.decode("utf-8", "replace")))
    return result.stdout.decode("utf-8", "replace")


PIECE = re.compile(r"^(.*) \((\d+)/(\d+)\)$")


def entries(path):
    """Headword -> list of its entries' texts, in the order of the file."""
    found = {}
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            head, sep, text = line.partition(" /// ")
            if not sep:
                continue
            m = PIECE.match(head)
            if m and int(m.group(2)) >= 2 and m.group(1) in found:
                head = m.group(1)
                if text.startswith("... "):
                    text = text[4:]
            found.setdefault(head.replace("_", " "), []).append(text)
    return found


def joined(pieces):
    out = ""
    for piece in pieces:
        if out.endswith("..."):
            out = out[:-3]
        out += (" " if out and not out.endswith(" ") else "") + piece
    return out


def library(text):
    plain = mwparserfromhell.parse(text).strip_code()
    # Lines the way the dictionary writes them.
    return re.sub(r"\s*\n[\s\n]*", " \\\\ ", plain.strip())


def strip(text):
    """A rough reading of wiki text, only to find a lead sentence's words."""
    text = re.sub(r"<!--.*?(?:-->|$)", "", text, flags=re.S)
    text = re.sub(r"<ref[^>]*/>", "", text)
    text = re.sub(r"<ref.*?</ref>", "", text, flags=re.S)
    for _ in range(20):
        before = text
        text = re.sub(r"\{\{[^{}]*\}\}", " ", text)
        text = re.sub(r"\{\|((?!\{\|).)*?\|\}", "", text, flags=re.S)
        text = re.sub(r"\[\[\s*" + FILES + r"\s*:[^\[\]]*\]\]", "", text, flags=re.I)
        text = re.sub(r"\[\[(?:[^|\[\]]*\|)?([^\[\]]*)\]\]", r"\1", text)
        if text == before:
            break
    text = re.sub(r"\[(?:https?:)?//\S+ ([^\]]*)\]", r"\1", text)
    text = re.sub(r"<[^>]*>", "", text)
    text = re.sub(r"&[#\w]+;", " ", text)
    return text.replace("'''", "").replace("''", "")


# Words that may stand between two of a lead sentence's words.
GAPLIMIT = 30


def leadwords(text):
    """The first words of the article's lead sentence: the first paragraph of
    prose, once templates, tables, files and comments are gone."""
    for line in strip(text).split("\n"):
        if line.startswith(("|", "!", "=", "*", "#", ":", ";", "__", "}")):
            continue
        words = re.findall(r"\w+", line)
        if len(words) >= 4:
            return words[:8]
    return None


def contains(words, text):
    """The words in this order, where what templates show (a pronunciation,
    a name in another script) may stand between two of them."""
    have = re.findall(r"\w+", text)
    for start in (i for i, w in enumerate(have) if w == words[0]):
        at, found = start, 1
        while found < len(words):
            window = have[at + 1:at + 1 + GAPLIMIT]
            if words[found] not in window:
                break
            at += 1 + window.index(words[found])
            found += 1
        if found == len(words):
            return True
    return False


# Words of a lead: letters or digits, two or more, compared case-folded.
WORD = re.compile(r"[^\W_]{2,}")
# What went may leave behind: empty brackets, a separator after "(" or after
# another one, a blank before a punctuation mark; where the wiki text has it
# too, it is the article's own.
# An ellipsis after a blank is punctuation of its own.
ARTEFACT = re.compile(r"\(\)|（）|（、）|\(, |\(;|,;|,,| ,| (?!\.\.\.)[.;:!?)]")


def leadtexts(wtfdir, texts):
    """wtf_wikipedia's text of each article's lead section, or None where the
    library is not installed."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "leadtext.js")
    modules = os.path.join(wtfdir, "node_modules") if wtfdir else ""
    if not modules or not os.path.isdir(os.path.join(modules, "wtf_wikipedia")):
        return None
    environment = dict(os.environ, NODE_PATH=modules)
    result = subprocess.run(["node", script], input=json.dumps(texts).encode("utf-8"), stdout=subprocess.PIPE,
                            env=environment)
    if result.returncode != 0:
        sys.exit("readability: node %s failed with exit code %d" % (script, result.returncode))
    return json.loads(result.stdout.decode("utf-8"))


def artefact(shown, source):
    """The first artefact in the first 2,000 bytes that the article's own wiki
    text does not hold as well (with the character before it), or None."""
    for m in ARTEFACT.finditer(shown[:2000]):
        if shown[max(0, m.start() - 1):m.end()] not in source:
            return m.group(0)
    return None


def lostwords(lead, clean):
    """The words of a lead that the clean text lacks, and the lead's words."""
    have = clean.casefold()
    words = [w.casefold() for w in WORD.findall(lead)]
    return [w for w in words if w not in have], len(words)


def percent(count, total):
    value = 100.0 * count / total if total else 0.0
    return ("%.1f" % value).rstrip("0").rstrip(".") if value else "0"


def table(title, columns, counts, total):
    print("\n### %s: %d articles (pieces joined, redirects left out)\n" % (title, total))
    print("| left in the text, per 100 articles | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for i, (label, _) in enumerate(ROWS):
        print("| %s | %s |" % (label, " | ".join(percent(c[i], total) for c in counts)))


def missedgoals(counts, total):
    """The rows where clean leaves more than the markup library, more than 1
    per 100 articles, or any double blank."""
    missed = []
    for i, (label, _) in enumerate(ROWS):
        clean = 100.0 * counts[1][i] / total if total else 0
        limit = 0 if label == "double blanks" else 1
        if len(counts) > 2:
            limit = min(limit, 100.0 * counts[2][i] / total) if label != "double blanks" else 0
        if clean > limit:
            missed.append(label)
    return missed


def leadtable(options, articles, clean):
    """Lead words lost and artefacts left, against wtf_wikipedia; the goals missed."""
    leads = leadtexts(options.wtf, [text for _, text in articles])
    if leads is None:
        print("\n(the lead-words table needs npm's wtf_wikipedia: scripts/setup.sh readability)")
        return 0
    compared = losing = lost = words = ours = theirs = 0
    for (title, text), lead in zip(articles, leads):
        if lead is None:
            continue
        compared += 1
        shown = joined(clean.get(title) or [])
        missing, count = lostwords(lead, shown)
        words += count
        lost += len(missing)
        if missing:
            losing += 1
            if options.show:
                print("  lead words lost: %s: %s" % (title, " ".join(missing[:12])))
        found = artefact((clean.get(title) or [""])[0], text)
        if found:
            ours += 1
            if options.show:
                print("  artefact: %s: %s" % (title, found))
        if artefact(lead, text):
            theirs += 1
    print("\n| lead section against wtf_wikipedia | lexiform clean | goal |")
    print("|---|---|---|")
    print("| articles with a lost lead word, per 100 articles | %s | 5 |" % percent(losing, compared))
    print("| lost words, per 100 lead words | %s | 0.5 |" % percent(lost, words))
    print("| artefacts in the first 2,000 bytes, per 100 articles (wtf_wikipedia's own leads: %s) | %s | 2 |"
          % (percent(theirs, compared), percent(ours, compared)))
    missed = 0
    for label, value, goal in (("articles with a lost lead word", losing, 5), ("lost words", lost, 0.5),
                               ("artefacts", ours, 2)):
        total = words if label == "lost words" else compared
        if total and 100.0 * value / total > goal:
            print("  goal missed: %s" % label)
            missed += 1
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--wtf", default=None, help="the folder of wtf_wikipedia's node_modules")
    parser.add_argument("--show", action="store_true", help="print the articles that still show markup")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="lexiform-readability-")
    os.makedirs(work, exist_ok=True)
    xmldir = os.path.join(options.corpus, "xml")
    exports = sorted(f for f in os.listdir(xmldir) if f.endswith(".xml"))
    failures = 0
    print("Markup left in the dictionary of each export of %s" % xmldir)
    if mwparserfromhell is None:
        print("(the markup library column needs Debian's python3-mwparserfromhell)")
    for export in exports:
        path = os.path.join(xmldir, export)
        stem = export[:-4]
        articles = [(t, text) for t, ns, redirect, text in pages(path) if ns == 0 and not redirect]
        redirects = [t for t, ns, redirect, text in pages(path) if ns == 0 and redirect]
        columns, counts = [], []
        outputs = {}
        for clean in (False, True):
            out = os.path.join(work, stem + (".clean" if clean else "") + ".txt")
            convert(options.bin, path, out, clean)
            outputs[clean] = entries(out)
            columns.append("lexiform clean" if clean else "lexiform")
        if mwparserfromhell is not None:
            columns.append("markup library")
        for source in range(len(columns)):
            row = [0] * len(ROWS)
            for title, text in articles:
                if source < 2:
                    pieces = outputs[source == 1].get(title)
                    shown = joined(pieces) if pieces else ""
                else:
                    shown = library(text)
                for i, (label, test) in enumerate(ROWS):
                    if test(shown):
                        row[i] += 1
                        if options.show and source == 1:
                            print("  %s: %s" % (label, title))
            counts.append(row)
        table(export, columns, counts, len(articles))
        for label in missedgoals(counts, len(articles)):
            print("  goal missed: %s" % label)
            failures += 1
        clean = outputs[True]
        failures += leadtable(options, articles, clean)
        sampled = missing = 0
        for title, text in articles:
            words = leadwords(text)
            if not words:
                continue
            sampled += 1
            first = (clean.get(title) or [""])[0]
            if not contains(words, first):
                missing += 1
                failures += 1
                print("  lead sentence not in the first entry: %s (%s ...)" % (title, " ".join(words)))
        print("\nlead sentence in the first clean entry: %d of %d sampled articles" % (sampled - missing, sampled))
        shown = sum(1 for t in redirects if (clean.get(t) or [""])[0].startswith("->"))
        print("redirects recognised with clean: %d of %d" % (shown, len(redirects)))
        if shown != len(redirects):
            failures += 1
        sql = os.path.join(options.corpus, "sql", stem + ".cur.sql")
        if os.path.exists(sql):
            main_titles = {t.replace("_", " ") for t, ns, redirect, text in pages(path) if ns == 0}
            redirect_titles = set(redirects)
            lines = {}
            for flag in (False, True):
                out = os.path.join(work, stem + ".sql" + (".clean" if flag else "") + ".txt")
                convert(options.bin, sql, out, flag)
                lines[flag] = entries(out)
            counted = {flag: sum(len(v) for v in lines[flag].values()) for flag in lines}
            others = [h for h in lines[True] if h not in main_titles]
            arrows = sum(1 for t in redirect_titles if (lines[True].get(t) or [""])[0].startswith("->"))
            print("SQL twin: %d lines, %d with clean, %d of its headwords outside the main namespace; "
                  "redirects recognised with clean: %d of %d"
                  % (counted[False], counted[True], len(others), arrows, len(redirect_titles)))
            if others or arrows != len(redirect_titles):
                failures += 1
    print("\nwork files: %s" % work)
    print("all goals met" if not failures else "%d goals missed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes a product file of N records (default 1,000,000) in the XML form, the same bytes for
the same seed: shop-like barcodes and descriptions (most longer than 15 bytes), accented
code-page letters and characters that need escapes, blank values, and some records modified
or deleted as a day at the shop leaves them, with the change log to match. With --offers every
version also carries a promotion, a unit and quantity and the sold-by-weight answer, the
records and their order being the same as without.

    bench/make-large-table.py OUT [--records N] [--seed S] [--offers]
"""
import argparse
import random

WORDS = ["ARROZ", "FEIJ\xc3O", "CAF\xc9", "LEITE", "A\xc7\xdaCAR", "BISCOITO", "SAB\xc3O P\xd3",
         "DETERGENTE", "\xd3LEO", "MACARR\xc3O", "FARINHA", "SAL", "MOLHO", "ATUM"]
BRANDS = ["MARCA", "BOM", "SOL", "D'OURO", "LAR & CIA", "<NOVO>", "\"TOP\""]
ESCAPES = {"<": "&lt;", ">": "&gt;", "&": "&amp;", "'": "&apos;", '"': "&quot;"}


def escaped(text):
    return "".join(ESCAPES.get(c, c) for c in text)


def money(value):
    # Prices in cents, written as the program writes them: shortest, no trailing zeros.
    text = "%d.%02d" % divmod(value, 100)
    return text.rstrip("0").rstrip(".")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--offers", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)

    versions = []  # [state, barcode, description, cents]
    log = []
    for i in range(args.records):
        barcode = "789%09d%d" % (rng.randrange(10**9), i % 10)
        if rng.random() < 0.01:
            barcode += "-%d" % rng.randrange(10**6)  # longer than a slot
        words = [rng.choice(WORDS), rng.choice(BRANDS), "%dG" % rng.randrange(1, 5000)]
        description = " ".join(words)[:20]
        cents = rng.randrange(5, 200_000)
        blank = rng.random()
        if blank < 0.005:
            description = None
        elif blank < 0.01:
            cents = None
        elif blank < 0.012:
            description = ""
        versions.append([4, barcode, description, cents])
        log.append((len(versions), 0, 4))
    for _ in range(args.records // 50):  # a day's changes
        record = rng.randrange(args.records)
        old = versions[record]
        if old[0] & 3:
            continue
        if rng.random() < 0.3:
            old[0] |= 2
            log.append((record + 1, 0, 2))
            continue
        old[0] |= 1
        versions.append([8 | (old[0] & 4), old[1], old[2], rng.randrange(5, 200_000)])
        log.append((len(versions), record + 1, 8))

    with open(args.out, "w", encoding="latin-1", newline="") as out:
        out.write('<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
                  '<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>'
                  '<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>'
                  '<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/>')
        if args.offers:
            out.write('<FIELD attrname="PrecoPromocional" fieldtype="r8" SUBTYPE="Money"/>'
                      '<FIELD attrname="InicioPromocao" fieldtype="date"/><FIELD attrname="FimPromocao" fieldtype="date"/>'
                      '<FIELD attrname="Unidade" fieldtype="string" WIDTH="2"/><FIELD attrname="Quantidade" fieldtype="r8"/>'
                      '<FIELD attrname="Pesavel" fieldtype="boolean"/>')
        out.write('</FIELDS><PARAMS CHANGE_LOG="')
        out.write(" ".join("%d %d %d" % entry for entry in log))
        out.write('"/></METADATA><ROWDATA>')
        rows = []
        offers = random.Random(args.seed + 1)
        for state, barcode, description, cents in versions:
            row = '<ROW RowState="%d" BarCode="%s"' % (state, escaped(barcode))
            if description is not None:
                row += ' Produto="%s"' % escaped(description)
            if cents is not None:
                row += ' Preco="%s"' % money(cents)
            if args.offers:
                # Drawn from their own generator, so the records stay those of the plain table.
                row += (' PrecoPromocional="%s" InicioPromocao="202701%02d" FimPromocao="202702%02d"'
                        ' Unidade="%s" Quantidade="%d" Pesavel="%s"'
                        % (money(offers.randrange(5, 200_000)), offers.randrange(1, 29), offers.randrange(1, 29),
                           offers.choice(["kg", "g", "l", "ml", "m", "m2", "un"]), offers.randrange(1, 5000),
                           offers.choice(["TRUE", "FALSE"])))
            rows.append(row + "/>")
        out.write("".join(rows))
        out.write("</ROWDATA></DATAPACKET>")


if __name__ == "__main__":
    main()

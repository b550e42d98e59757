#!/usr/bin/env python3
"""Writes the built-in initial product table: a binary data packet holding an invented shop
catalogue with a change log that was never reduced. Its barcodes are EAN-13 with the GS1
prefixes for in-store numbering (200-299), which no product from a maker carries, so a demo
price left in the table never answers for a real product.

Deterministic: the same bytes on every run and every Python version (its own generator, a
fixed seed, no data from anywhere else).

usage: make-initial-table.py OUTPUT
"""

import struct
import sys

SEED = 0x5EED_C0DE_2024

INSERTED_RECORDS = 38_883  # 38,878 current and 5 deleted
MODIFIED_CHAINS = 39  # records edited at least once
MODIFICATIONS = 2_110
DELETED_EDITED = 2  # of the chains, deleted after their edits
DELETED_UNEDITED = 3
LATE_INSERTS = 1_800  # products added while the edits went on


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        # Rejection keeps the choice unbiased.
        limit = (1 << 64) - ((1 << 64) % n)
        while True:
            x = self.next()
            if x < limit:
                return x % n

    def choice(self, items):
        return items[self.below(len(items))]

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]


# (name, lowest price, highest price, sizes)
PRODUCTS = [
    ("ARROZ", 4.5, 32.0, ["1KG", "2KG", "5KG"]),
    ("FEIJÃO", 5.0, 14.0, ["1KG", "500G"]),
    ("AÇÚCAR", 3.2, 21.0, ["1KG", "2KG", "5KG"]),
    ("CAFÉ", 9.0, 38.0, ["250G", "500G"]),
    ("LEITE", 3.9, 7.5, ["1L"]),
    ("ÓLEO", 6.5, 11.0, ["900ML"]),
    ("SAL", 1.5, 4.0, ["1KG"]),
    ("FARINHA", 3.5, 9.0, ["1KG", "500G"]),
    ("MACARRÃO", 2.9, 8.5, ["500G", "1KG"]),
    ("BISCOITO", 2.5, 7.9, ["200G", "400G", "130G"]),
    ("BOLACHA", 2.2, 6.9, ["200G", "370G"]),
    ("SABÃO PÓ", 8.9, 29.0, ["1KG", "2KG"]),
    ("SABÃO BARRA", 5.9, 13.0, ["5UN"]),
    ("DETERGENTE", 1.9, 4.5, ["500ML"]),
    ("AMACIANTE", 6.9, 19.9, ["2L", "1L"]),
    ("SHAMPOO", 7.9, 26.0, ["350ML", "200ML"]),
    ("CREME DENTAL", 2.9, 9.9, ["90G", "180G"]),
    ("PAPEL HIG", 9.9, 28.0, ["4UN", "12UN"]),
    ("SUCO", 3.5, 12.0, ["1L", "200ML"]),
    ("REFRIG", 3.9, 10.5, ["2L", "350ML"]),
    ("ÁGUA", 1.5, 4.9, ["500ML", "1,5L"]),
    ("CERVEJA", 2.9, 7.9, ["350ML", "600ML"]),
    ("VINHO", 19.9, 89.0, ["750ML"]),
    ("QUEIJO", 8.9, 45.0, ["KG", "200G"]),
    ("PRESUNTO", 5.9, 39.0, ["KG", "200G"]),
    ("MANTEIGA", 8.9, 19.9, ["200G"]),
    ("MARGARINA", 4.5, 11.9, ["500G", "250G"]),
    ("IOGURTE", 2.5, 9.9, ["170G", "1KG"]),
    ("CHOCOLATE", 4.9, 15.9, ["90G", "170G"]),
    ("BALA", 1.0, 8.9, ["100G", "600G"]),
    ("PIPOCA", 2.9, 6.5, ["100G"]),
    ("MILHO", 3.2, 6.9, ["200G"]),
    ("ERVILHA", 3.2, 6.9, ["200G"]),
    ("EXT TOMATE", 2.5, 6.9, ["340G"]),
    ("MOLHO", 1.9, 5.9, ["340G"]),
    ("VINAGRE", 2.5, 5.9, ["750ML"]),
    ("AZEITE", 19.9, 49.0, ["500ML"]),
    ("ATUM", 6.9, 12.9, ["170G"]),
    ("SARDINHA", 3.9, 7.9, ["125G"]),
    ("LINGUIÇA", 12.9, 29.9, ["KG"]),
    ("SALSICHA", 7.9, 16.9, ["KG", "500G"]),
    ("PÃO FORMA", 5.9, 11.9, ["500G"]),
    ("BOLO", 4.9, 14.9, ["300G"]),
    ("GELATINA", 1.2, 3.5, ["20G"]),
    ("ACHOCOLATADO", 5.9, 14.9, ["400G"]),
    ("CHÁ", 3.5, 9.9, ["10UN"]),
    ("ESPONJA", 1.9, 6.9, ["3UN"]),
    ("DESINFETANTE", 3.9, 12.9, ["2L", "500ML"]),
    ("ÁGUA SANITÁRIA", 2.9, 7.9, ["1L", "2L"]),
    ("SABONETE", 1.5, 4.9, ["90G"]),
    ("DESODORANTE", 8.9, 19.9, ["150ML"]),
    ("FRALDA", 24.9, 69.0, ["P", "M", "G", "XG"]),
    ("PILHA", 6.9, 19.9, ["AA", "AAA"]),
    ("LÂMPADA", 5.9, 24.9, ["9W", "15W"]),
    ("FÓSFORO", 1.9, 4.9, ["10UN"]),
    ("VELA", 2.9, 9.9, ["8UN"]),
    ("GUARDANAPO", 2.5, 6.9, ["50UN"]),
    ("FILTRO CAFÉ", 3.5, 7.9, ["103"]),
    ("RAÇÃO", 9.9, 89.0, ["1KG", "10KG"]),
    ("AVEIA", 3.9, 9.9, ["200G"]),
    ("GRANOLA", 8.9, 19.9, ["800G"]),
    ("MAIONESE", 4.9, 11.9, ["500G"]),
    ("CATCHUP", 4.5, 10.9, ["400G"]),
    ("MOSTARDA", 3.9, 8.9, ["200G"]),
    ("FUBÁ", 2.9, 6.9, ["1KG"]),
    ("POLVILHO", 4.9, 9.9, ["500G"]),
    ("LENTILHA", 6.9, 14.9, ["500G"]),
    ("PAÇOCA", 0.5, 12.9, ["UN", "50UN"]),
]

# Invented maker names.
MAKERS = [
    "ALVORADA", "BOA SAFRA", "SERRA AZUL", "DONA LUZIA", "TIO JOCA", "RIBEIRA", "CAMPESTRE",
    "BELA VISTA", "ESTRELINHA", "SÃO BENTO", "TROPICANA", "MATIZ", "AURORINHA", "PANTANEIRA",
    "VALE VERDE", "RIO CLARO", "SOL NASCENTE", "MANACÁ", "IPÊ", "JACARANDÁ", "CORAÇÃO",
    "PRIMAVERA", "BOM GOSTO", "SABOR", "CASA NOVA", "LAGOINHA", "PITANGA", "CAJUEIRO",
    "GRAÚNA", "SABIÁ", "CANARINHO", "BEM-TE-VI", "ARAPONGA", "PEROBA", "JATOBÁ",
]

VARIANTS = ["TIPO 1", "TRAD", "INTEGRAL", "LIGHT", "ZERO", "EXTRA", "ESPECIAL", "MORANGO",
            "CHOCOLATE", "BAUNILHA", "LIMÃO", "LARANJA", "UVA", "COCO", "NATURAL", "TEMPERADO"]


def ean13(first12):
    digits = [int(c) for c in first12]
    total = sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits))
    return first12 + str((10 - total % 10) % 10)


def abbreviate(word, room):
    return word if len(word) <= room else word[:room].rstrip()


def description(rng):
    name, low, high, sizes = rng.choice(PRODUCTS)
    parts = [name]
    if rng.below(3) == 0:
        parts.append(rng.choice(VARIANTS))
    if rng.below(4) != 0:
        parts.append(rng.choice(MAKERS))
    parts.append(rng.choice(sizes))
    text = " ".join(parts)
    while len(text) > 18 and len(parts) > 2:
        # Shorten the maker first, as shops do on their labels; drop the variant if that fails.
        maker_at = len(parts) - 2
        room = 18 - (len(text) - len(parts[maker_at]))
        if room >= 3:
            parts[maker_at] = abbreviate(parts[maker_at], room)
        else:
            del parts[1]
        text = " ".join(parts)
    text = text[:18].rstrip()
    assert 5 <= len(text) <= 18, text
    return text, low, high


def price(rng, low, high):
    cents = int(low * 100) + rng.below(int((high - low) * 100) + 1)
    # Most shelf prices end in 9.
    if rng.below(4) != 0:
        cents = cents - cents % 10 + 9
    return round(cents / 100, 2)


IN_STORE_PREFIXES = range(200, 300)


def make_catalogue(rng):
    barcodes = set()
    # The shop numbers its goods by section: a prefix, a section and an item number.
    sections = [f"{rng.below(10_000):04d}" for _ in range(700)]
    records = []
    while len(records) < INSERTED_RECORDS:
        prefix = str(IN_STORE_PREFIXES[rng.below(len(IN_STORE_PREFIXES))])
        code = ean13(prefix + rng.choice(sections) + f"{rng.below(100_000):05d}")
        if code in barcodes:
            continue
        barcodes.add(code)
        text, low, high = description(rng)
        records.append({"state": 4, "bc": code, "desc": text, "price": price(rng, low, high)})
    return records, barcodes


def build(rng):
    catalogue, barcodes = make_catalogue(rng)
    versions = []
    log = []
    current = {}  # catalogue index -> index in versions

    def insert(i):
        versions.append(dict(catalogue[i]))
        current[i] = len(versions) - 1
        log.append((len(versions), 0, 4))

    def edit(i, change):
        old = current[i]
        new = dict(versions[old])
        change(new)
        new["state"] = 8 | (versions[old]["state"] & 4)
        versions[old]["state"] |= 1
        versions.append(new)
        current[i] = len(versions) - 1
        log.append((len(versions), old + 1, 8))

    def delete(i):
        versions[current[i]]["state"] |= 2
        log.append((current[i] + 1, 0, 2))

    early = INSERTED_RECORDS - LATE_INSERTS
    picked = list(range(early))
    rng.shuffle(picked)
    chains = picked[:MODIFIED_CHAINS]
    unedited_deleted = picked[MODIFIED_CHAINS:MODIFIED_CHAINS + DELETED_UNEDITED]

    # Typing mistakes fixed by a later edit: a short barcode (typed without its prefix and
    # check digit), prices not yet filled in.
    short_prefix = catalogue[chains[0]]["bc"][:3]
    catalogue[chains[0]]["bc"] = catalogue[chains[0]]["bc"][3:12]
    for i in chains[1:4]:
        catalogue[i]["price"] = None
    catalogue[unedited_deleted[0]]["price"] = None

    # Spread the edits over the chains unevenly: a few products get their price changed
    # again and again, most only once or twice.
    edits_per_chain = [1] * MODIFIED_CHAINS
    for _ in range(MODIFICATIONS - MODIFIED_CHAINS):
        chain = rng.below(MODIFIED_CHAINS) if rng.below(3) else rng.below(6)
        edits_per_chain[chain] += 1

    timeline = [("insert", i) for i in range(early, INSERTED_RECORDS)]
    for c, count in enumerate(edits_per_chain):
        timeline += [("edit", c)] * count
    timeline += [("delete", i) for i in unedited_deleted]
    rng.shuffle(timeline)
    timeline += [("delete", chains[-1 - k]) for k in range(DELETED_EDITED)]

    for i in range(early):
        insert(i)
    first_edit_done = set()
    for kind, arg in timeline:
        if kind == "insert":
            insert(arg)
        elif kind == "delete":
            delete(arg)
        else:
            i = chains[arg]

            def change(v, first=arg not in first_edit_done, i=i):
                if first and arg == 0:
                    v["bc"] = catalogue[i]["bc"] = ean13(short_prefix + v["bc"])
                elif v["price"] is None:
                    v["price"] = price(rng, 2.0, 30.0)
                elif rng.below(8) == 0:
                    v["desc"] = description(rng)[0]
                else:
                    v["price"] = round(v["price"] * (1 + (rng.below(60) + 1) / 1000) + 0.001, 2)

            first_edit_done.add(arg)
            edit(i, change)

    live = [v["bc"] for v in versions if not v["state"] & 3]
    assert len(live) == len(set(live)), "current barcodes must all be different"
    assert all(len(b) == 13 and int(b[:3]) in IN_STORE_PREFIXES for b in live)
    return versions, log


def short_text(text):
    data = text.encode("cp1252")
    return struct.pack("<B", len(data)) + data


def encode(versions, log):
    def field(name, type_code, props):
        out = short_text(name) + struct.pack("<IHH", type_code, 0x0010, len(props))
        for prop in props:
            out += prop
        return out

    width = lambda n: short_text("WIDTH") + struct.pack("<IH", 0x00020002, n)
    money = short_text("SUBTYPE") + struct.pack("<IH", 0x00490002, 6) + b"Money\0"
    out = bytearray(struct.pack("<IHHIHIIH", 0xBDE01996, 1, 0, 24, 3, len(versions), 1, 0))
    out += field("BarCode", 0x00490001, [width(50)])
    out += field("Produto", 0x00490001, [width(20)])
    out += field("Preco", 0x00040008, [money])
    out += struct.pack("<H", 1) + short_text("CHANGE_LOG")
    out += struct.pack("<II", 0x00820004, len(log) * 3)
    for entry in log:
        out += struct.pack("<III", *entry)
    for v in versions:
        values = [v["bc"], v["desc"], v["price"]]
        status = sum(1 << (2 * i) for i, value in enumerate(values) if value is None)
        out += struct.pack("<BB", v["state"], status)
        for i, value in enumerate(values):
            if value is None:
                continue
            out += struct.pack("<d", value) if i == 2 else short_text(value)
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    versions, log = build(SplitMix64(SEED))
    with open(sys.argv[1], "wb") as f:
        f.write(encode(versions, log))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a MESSAGES.TXT of BBS mail that Brindlex turns into a packet of at most --records
128-byte records (banner included).

Shapes (--shape):
- mail: a busy board's mail: thousands of messages spread unevenly over --conferences
  conferences, quoted replies, signatures and origin lines, lines from empty to a few hundred
  characters;
- tiny: --per-conference one-line messages in each of --conferences conferences, taken in turn
  (an echomail feed: the per-conference work dominates);
- long: messages of one line of --line-length characters each.
The same seed gives the same bytes. Messages are added while the packet they make still fits,
so the packet ends just below the limit and the build ends normally.

Prints one JSON object with what was written (messages, records, bytes of text per message).
"""
import argparse
import json
import random

RECORD = 128
WORDS = (
    "the a to of and in is it you that for on with this be are have not but at or if as was "
    "board sysop node modem baud zmodem upload download file files door game message reply "
    "conference echo net mail packet reader offline qwk thanks anyone know how does work "
    "problem help please new version release bug fix config setup dos windows batch memory "
    "driver printer disk drive megabyte kilobyte fast slow line busy call caller weekend night "
    "meeting club members list ansi graphics terminal script fidonet point hub coordinator "
    "program source code compile pascal basic assembler hardware software monitor keyboard"
).split()
NAMES = (
    "ALL", "SYSOP", "JOHN SMITH", "MARY JONES", "BOB WILSON", "SUSAN CLARK", "DAVE MILLER",
    "LINDA MOORE", "TOM ANDERSON", "KAREN TAYLOR", "PAUL THOMAS", "NANCY WHITE",
    "RICHARD HARRIS", "BETTY MARTIN", "CHRISTOPHER THOMPSON-GARCIA", "ED LEE",
)


def sentence(rng, length):
    words = []
    size = 0
    while size < length:
        word = rng.choice(WORDS)
        words.append(word)
        size += len(word) + 1
    text = " ".join(words)[:length].rstrip()
    return text[:1].upper() + text[1:]


def body(rng, to_name, from_name):
    lines = []
    if rng.random() < 0.4:  # a quoted reply
        initials = "".join(part[0] for part in to_name.split())
        for _ in range(rng.randint(1, 6)):
            lines.append(f" {initials}> " + sentence(rng, rng.randint(20, 72)))
        lines.append("")
    for _ in range(rng.randint(1, 5)):  # paragraphs
        for _ in range(rng.randint(1, 8)):
            roll = rng.random()
            if roll < 0.08:
                lines.append(sentence(rng, rng.randint(120, 320)))  # an unwrapped line
            elif roll < 0.15:
                lines.append(sentence(rng, rng.randint(1, 20)))
            else:
                lines.append(sentence(rng, rng.randint(40, 79)))
        lines.append("")
    lines.append(f"-- {from_name.title()}")
    if rng.random() < 0.5:
        lines.append(" * Origin: The Brass Lantern BBS (1:234/%d)" % rng.randint(1, 999))
    return lines


def blocks_for(lines):
    """Records of one message as the builder writes it: header, then every line followed by 0xE3
    cut into 128-byte records; a lone terminator on a record boundary is not written."""
    pending = 0
    blocks = 1
    for line in lines:
        rest = len(line)
        while pending + rest >= RECORD:
            rest -= RECORD - pending
            pending = 0
            blocks += 1
        pending += rest + 1
    if pending > 1:
        blocks += 1
    return blocks


def mail_messages(rng, args):
    """(conference, to, from, lines) of a busy board's mail, without end."""
    conferences = list(range(args.conferences))
    weights = [1.0 / (i + 1) for i in conferences]  # a few busy conferences, many quiet ones
    while True:
        conference = rng.choices(conferences, weights)[0]
        to_name = rng.choice(NAMES)
        from_name = rng.choice(NAMES[1:])
        yield conference, to_name, from_name, body(rng, to_name, from_name)


def tiny_messages(rng, args):
    """--per-conference one-line messages per conference, the conferences taken in turn."""
    for i in range(args.conferences * args.per_conference):
        yield i % args.conferences, "ALL", rng.choice(NAMES[1:]), [sentence(rng, rng.randint(8, 40))]


def long_messages(rng, args):
    """Messages of one line of --line-length characters, without end."""
    while True:
        yield rng.randrange(args.conferences), "ALL", rng.choice(NAMES[1:]), [sentence(rng, args.line_length)]


SHAPES = {"mail": mail_messages, "tiny": tiny_messages, "long": long_messages}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=32767)
    parser.add_argument("--shape", choices=sorted(SHAPES), default="mail")
    parser.add_argument("--conferences", type=int, default=60)
    parser.add_argument("--per-conference", type=int, default=3)
    parser.add_argument("--line-length", type=int, default=30000)
    parser.add_argument("--seed", type=int, default=1993)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    records = 1  # the banner
    messages = 0
    text_bytes = 0  # lines with CR LF, as the extractor's scratch file holds them
    lines_total = 0
    used = set()
    out = bytearray()
    for conference, to_name, from_name, lines in SHAPES[args.shape](rng, args):
        need = blocks_for(lines)
        if records + need > args.records:
            break
        records += need
        messages += 1
        used.add(conference)
        hour = rng.randint(1, 12)
        subject = sentence(rng, rng.randint(4, 34))
        head = [
            str(conference),
            str(rng.randint(1, 30000)),
            to_name,
            from_name,
            subject,
            "%02d-%02d-%02d %02d:%02d %s" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(90, 99),
                                             hour, rng.randint(0, 59), rng.choice(("am", "pm"))),
            str(rng.randint(0, 30000) if rng.random() < 0.6 else 0),
            str(len(lines)),
        ]
        for line in head + lines:
            out += line.encode("ascii") + b"\r\n"
        text_bytes += sum(len(line) + 2 for line in lines)
        lines_total += len(lines)
    with open(args.out, "wb") as f:
        f.write(out)
    print(json.dumps({
        "messages": messages,
        "records": records,
        "conferences": len(used),
        "lines": lines_total,
        "bytes": len(out),
        "scratch_bytes_per_message": round(text_bytes / messages) if messages else 0,
    }))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a made-up access log of one small home page over several months.

tools/screenshots.sh photographs the pages that Hitcove makes of it for the
README. The log is in the "default" layout with combined-format lines, in time
order, from --start to --end:

  host - - [dd/Mon/yyyy:hh:mm:ss +0000] "GET /path HTTP/1.1" status size "referrer" "agent"

What a personal home page on a shared server sees:

* people: some tens a day over six months, fewer at weekends and over the
  holidays, slowly growing, with a burst when a post was linked from a
  forum; a few dozen
  regulars who come back often, and many who come once. Their addresses are
  IPv4, IPv6 and host names under country and generic domains, several from
  one provider's network. A person asks for the home page once or a few
  times, and often for its style sheet, a picture and a watched page;
* programs, more requests than the people: an uptime monitor every half
  hour, search engines, AI crawlers, feed readers, link previews and HTTP
  libraries (the agents of bench/genlog.py);
* a little of the other users' pages.

The output depends only on the options (the random generator is seeded).
"""

import argparse
import datetime
import math
import os
import random
import sys

sys.dont_write_bytecode = True  # nothing left behind in bench/
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import genlog  # noqa: E402  (the agents and the words of the benchmarks' logs)

WATCHED = ["cv.html", "photos.html", "recipes.html"]
ASSETS = ["style.css", "img/portrait.jpg", "favicon.ico"]
OTHER_USERS = ["alice", "bkumar", "chen", "mfischer", "olga"]
REFERRERS = ["-", "-", "-", "https://www.google.com/", "https://duckduckgo.com/",
             "https://www.bing.com/", "https://mastodon.social/@jdoe",
             "https://www.linkedin.com/"]
BROWSERS = [agent for agent, _ in genlog.AGENTS[:6]]
# The programs other than the monitor, with their requests per week.
PROGRAMS = [
    (genlog.PROGRAMS[1][0], 20),  # Googlebot
    ("Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", 8),
    (genlog.PROGRAMS[2][0], 14),  # GPTBot
    (genlog.PROGRAMS[3][0], 10),  # ClaudeBot
    (genlog.PROGRAMS[4][0], 9),  # AhrefsBot
    (genlog.PROGRAMS[5][0], 5),  # facebookexternalhit
    (genlog.PROGRAMS[6][0], 28),  # Feedly
    (genlog.PROGRAMS[7][0], 3),  # ChatGPT-User
    (genlog.PROGRAMS[8][0], 12),  # python-requests
    (genlog.PROGRAMS[9][0], 6),  # Go-http-client
    (genlog.PROGRAMS[10][0], 4),  # CensysInspect
    ("curl/8.4.0", 4),
    ("-", 5),
]
MONITOR = genlog.PROGRAMS[0][0]


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--user", default="jdoe", help="the owner's user id")
    p.add_argument("--start", default="2026-07-01", help="first day, YYYY-MM-DD")
    p.add_argument("--end", default="2026-12-22 16:30:00",
                   help="time of the last line, YYYY-MM-DD HH:MM:SS")
    p.add_argument("--people", type=float, default=22.0,
                   help="people a weekday at the start")
    p.add_argument("--seed", type=int, default=2026)
    p.add_argument("--out", default="-", help="output path ('-': standard output)")
    return p.parse_args(argv)


def ipv6_host(rng, network):
    """An address in one of the made-up /48 networks (2001:db8::/32)."""
    return "2001:db8:%x:%x:%x:%x:%x:%x" % (network, rng.randint(0, 0xFFFF),
                                           rng.randint(0, 0xFFFF), rng.randint(0, 0xFFFF),
                                           rng.randint(0, 0xFFFF), rng.randint(0, 0xFFFF))


def public_ipv4_network(rng):
    """The first three parts of an address outside the private, loopback,
    shared and link-local ranges."""
    while True:
        a, b = rng.randint(11, 223), rng.randint(0, 255)
        if a not in (100, 127, 169, 172, 192) or (a, b) in ((192, 131), (172, 67), (169, 45)):
            return "%d.%d.%d" % (a, b, rng.randint(0, 255))


# Domains that people's host names end in, each with its public suffix.
SUFFIXES = ["de", "fr", "nl", "se", "it", "ca", "ch", "pl", "co.uk", "ac.uk", "co.jp", "ac.jp",
            "com.au", "co.nz", "ac.at", "com", "net", "org", "edu"]


def host_name(rng):
    """A provider's or an institution's name for one of its hosts."""
    word = rng.choice(genlog.WORDS)
    if rng.random() < 0.5:
        local = "%s%d.%s" % (word, rng.randint(1, 9999), rng.choice(genlog.WORDS))
    else:
        local = "%s-%d-%d-%d" % (word, rng.randint(1, 255), rng.randint(0, 255),
                                 rng.randint(0, 255))
    return "%s.%s.%s" % (local, rng.choice(genlog.ORGS), rng.choice(SUFFIXES))


def make_people(rng, count):
    """count hosts of people: a third IPv4 (in a large pool, often several of
    one network), a fifth IPv6, the rest names."""
    networks = count // 12 if count > 200 else count
    ipv4_nets = [public_ipv4_network(rng) for _ in range(networks)]
    ipv6_nets = [rng.randint(0x100, 0xFFFF) for _ in range(networks)]
    names = [host_name(rng) for _ in range(count)]
    hosts = set()
    while len(hosts) < count:
        r = rng.random()
        if r < 0.33:
            hosts.add("%s.%d" % (rng.choice(ipv4_nets), rng.randint(1, 254)))
        elif r < 0.53:
            hosts.add(ipv6_host(rng, rng.choice(ipv6_nets)))
        else:
            hosts.add(rng.choice(names))
    return sorted(hosts)


def people_on(day, start, rng, base):
    """How many people come on a day."""
    age = (day - start).days
    level = base * (1.0 + 0.5 * age / 180.0)
    if day.weekday() >= 5:
        level *= 0.65
    if datetime.date(day.year, 12, 18) <= day:
        level *= 0.8
    burst = datetime.date(start.year, 10, 14)
    if 0 <= (day - burst).days < 5:
        level *= 1.0 + 3.5 * math.exp(-1.1 * (day - burst).days)
    return max(1, int(rng.gauss(level, level * 0.15)))


def clock(rng, day):
    """A time of day with more visits in the afternoon and evening."""
    hour = min(23, max(0, int(rng.gauss(15.5, 4.5))))
    return datetime.datetime(day.year, day.month, day.day, hour, rng.randint(0, 59),
                             rng.randint(0, 59))


def line(host, when, path, status, size, referrer, agent, method="GET"):
    stamp = "%02d/%s/%04d:%02d:%02d:%02d +0000" % (
        when.day, genlog.MONTHS[when.month - 1], when.year, when.hour, when.minute, when.second)
    return '%s - - [%s] "%s %s HTTP/1.1" %s %d "%s" "%s"\n' % (
        host, stamp, method, path, status, size, referrer, agent)


def person_visit(rng, host, agent, when, user, out):
    """A person's requests: the home page, its files, maybe watched pages."""
    home = "/~%s/" % user
    out.append((when, line(host, when, home, "200", 4312, rng.choice(REFERRERS), agent)))
    page_referrer = "https://www.example.edu" + home
    for asset in ASSETS[:rng.randint(0, 3)]:
        when += datetime.timedelta(seconds=1)
        out.append((when, line(host, when, home + asset, "200", 2048, page_referrer, agent)))
    for page in WATCHED:
        if rng.random() < 0.22:
            when += datetime.timedelta(seconds=rng.randint(5, 120))
            out.append((when, line(host, when, home + page, "200", 9000, page_referrer, agent)))
    for _ in range(rng.choice([0] * 6 + [1, 1, 2])):  # back to the home page
        when += datetime.timedelta(seconds=rng.randint(20, 900))
        out.append((when, line(host, when, home, "304", 0, page_referrer, agent)))


def program_requests(rng, day, user, out):
    home = "/~%s/" % user
    for minute in range(7, 24 * 60, 30):  # the owner's uptime monitor
        when = datetime.datetime(day.year, day.month, day.day, minute // 60, minute % 60,
                                 rng.randint(0, 5))
        out.append((when, line("216.144.250.150", when, home, "200", 4312, "-", MONITOR, "HEAD"
                               if minute % 60 == 7 else "GET")))
    for agent, per_week in PROGRAMS:
        for _ in range(sum(1 for _ in range(per_week) if rng.random() < 1 / 7)):
            when = datetime.datetime(day.year, day.month, day.day, rng.randint(0, 23),
                                     rng.randint(0, 59), rng.randint(0, 59))
            host = "%d.%d.%d.%d" % (rng.choice([66, 40, 52, 3, 157]), rng.randint(0, 255),
                                    rng.randint(0, 255), rng.randint(1, 254))
            path = home + rng.choice(["", "", "", "cv.html", "photos.html", "feed.xml"])
            out.append((when, line(host, when, path, "200", 4312, "-", agent)))


def others(rng, day, out):
    for _ in range(rng.randint(10, 30)):
        when = clock(rng, day)
        user = rng.choice(OTHER_USERS)
        host = "%s.%d" % (public_ipv4_network(rng), rng.randint(1, 254))
        out.append((when, line(host, when, "/~%s/" % user, "200", 3000, "-",
                               rng.choice(BROWSERS))))


def main(argv):
    args = parse_args(argv)
    rng = random.Random(args.seed)
    start = datetime.date.fromisoformat(args.start)
    end = datetime.datetime.fromisoformat(args.end)
    regulars = [(h, rng.choice(BROWSERS)) for h in make_people(rng, 40)]
    passers = make_people(rng, 6000)
    out = []
    day = start
    while day <= end.date():
        for _ in range(people_on(day, start, rng, args.people)):
            if rng.random() < 0.3:
                host, agent = rng.choice(regulars)
            else:
                host, agent = rng.choice(passers), rng.choice(BROWSERS)
            person_visit(rng, host, agent, clock(rng, day), args.user, out)
        program_requests(rng, day, args.user, out)
        others(rng, day, out)
        day += datetime.timedelta(days=1)
    out.sort(key=lambda entry: entry[0])
    text = "".join(text for when, text in out if when <= end)
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w", encoding="ascii") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Writes a made-up access log of a shared web server for the benchmarks.

The log is in the "default" layout with combined-format lines:

  host - - [dd/Mon/yyyy:hh:mm:ss +0000] "GET /path HTTP/1.1" status size "referrer" "agent"

Two kinds of log:

* traffic (the default): many users' pages on one server; a few per cent of
  the requests are for the owner's home page, in both spellings ("/~USER/ "
  and "/%7EUSER/ "), some for three watched pages of the owner, the rest for
  other pages of the owner and of everybody else. Hosts come from a large
  pool (numeric addresses and names under two- and three-letter domains),
  drawn with a Zipf-like skew. Line i carries the time
  start + i * days * 86400 // span_lines, so timestamps are in order and the
  log covers about `days` days; --offset and --append continue the same
  stream, which is how the incremental scenario grows a log by a few per cent.
  About half of the home-page requests are made by programs (search engines,
  AI crawlers, monitors, feed readers, libraries), as a small home page sees
  them: the rest of the lines keep the agents of the general mix.

* database (--distinct N): every one of N distinct hosts requests the owner's
  home page at least once, some many times, over `days` days; a tenth of the
  lines are for the watched pages. A run over it builds a database with N
  visitors.

The output depends only on the options (the random generator is seeded), so
every machine writes the same bytes.
"""

import argparse
import datetime
import itertools
import random
import sys

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

TWO_LETTER = ["de", "uk", "fr", "nl", "se", "it", "jp", "ca", "au", "br",
              "ch", "at", "be", "dk", "fi", "no", "es", "pl", "cz", "nz"]
THREE_LETTER = ["com", "net", "org", "edu", "gov", "mil"]
WORDS = ["dial", "dsl", "cable", "proxy", "cache", "gw", "www", "mail",
         "lab", "pc", "ppp", "adsl", "wlan", "vpn", "pool", "host", "ws",
         "node", "stud", "staff"]
ORGS = ["univ", "isp", "telecom", "example", "net4u", "campus", "metro",
        "online", "provider", "inst", "labs", "corp", "home", "speedy",
        "globe", "nordnet", "alpha", "zeta", "kappa", "omega"]
SYLLABLES = ["an", "be", "ca", "do", "el", "fi", "go", "ha", "is", "jo",
             "ka", "li", "mo", "na", "ol", "pe", "qu", "ri", "sa", "to",
             "ul", "vi", "wa", "xe", "yo", "zu"]
PAGES = ["", "index.html", "cv.html", "links.html", "photos/", "photos/{n}.jpg",
         "papers/", "papers/p{n}.pdf", "notes/n{n}.html", "img/bg.gif",
         "img/logo.png", "style.css", "cgi-bin/counter?{n}", "music/t{n}.mp3",
         "blog/{n}.html", "src/prog{n}.tar.gz"]
SITE_PATHS = ["/", "/index.html", "/favicon.ico", "/robots.txt",
              "/images/logo.gif", "/styles/main.css", "/cgi-bin/search?q={n}",
              "/news/{n}.html", "/dept/staff.html", "/courses/c{n}/",
              "/courses/c{n}/notes.pdf", "/icons/blank.gif", "/library/",
              "/calendar/?m={n}"]
AGENTS = [
    ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36", 30),
    ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.1 Safari/605.1.15", 12),
    ("Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", 10),
    ("Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", 8),
    ("Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.1 Mobile/15E148 Safari/604.1", 10),
    ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Mobile Safari/537.36", 8),
    ("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", 6),
    ("Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", 3),
    ("Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", 2),
    ("Wget/1.21.3", 2),
    ("curl/8.4.0", 2),
    ("Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.9", 1),
    ("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; "
     ".NET CLR 2.0.50727; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729; InfoPath.2; "
     "Media Center PC 6.0; Tablet PC 2.0)", 1),
    ("-", 2),
]
# Programs that a home page draws beside the general mix: of the home-page
# requests, a share PROGRAM_SHARE takes one of these, which with the programs
# of AGENTS makes about half of them programs'.
PROGRAMS = [
    ("Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", 30),
    ("Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
     "Gecko) Chrome/131.0.6778.139 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
     "+http://www.google.com/bot.html)", 10),
    ("Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
     "+https://openai.com/gptbot)", 8),
    ("Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
     "+claudebot@anthropic.com)", 6),
    ("Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", 6),
    ("facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", 4),
    ("Feedly/1.0 (+http://www.feedly.com/fetcher.html; 3 subscribers)", 4),
    ("Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
     "+https://openai.com/bot", 3),
    ("python-requests/2.31.0", 6),
    ("Go-http-client/1.1", 4),
    ("Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)", 3),
]
PROGRAM_SHARE = 0.4

SEARCH_ENGINES = ["https://www.google.com/search?q=", "https://www.bing.com/search?q=",
                  "https://duckduckgo.com/?q=", "https://search.yahoo.com/search?p="]
STATUS = [("200", 78), ("304", 10), ("404", 6), ("206", 2), ("301", 2), ("403", 1), ("500", 1)]
METHOD = [("GET", 95), ("HEAD", 3), ("POST", 2)]
PROTOCOL = [("HTTP/1.1", 85), ("HTTP/1.0", 10), ("HTTP/2.0", 5)]

# Watched pages of the owner; bench/run writes the same three into
# WWW_PAGE_LIST.
WATCHED = ["/~{u}/resume.html", "/~{u}/projects/index.html", "/~{u}/papers/thesis.pdf"]

CHUNK = 200_000


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--lines", type=int, default=5_000_000, help="lines to write")
    p.add_argument("--hosts", type=int, default=200_000, help="size of the host pool")
    p.add_argument("--users", type=int, default=3000, help="users with pages on the server")
    p.add_argument("--user", default="jdoe", help="the owner's user id")
    p.add_argument("--start", default="2026-11-01", help="date of the first line, YYYY-MM-DD")
    p.add_argument("--days", type=float, default=30.0, help="days covered by span-lines lines")
    p.add_argument("--span-lines", type=int, default=0,
                   help="lines per `days` days (default: offset + lines)")
    p.add_argument("--offset", type=int, default=0,
                   help="index of the first line in the stream (to continue a log)")
    p.add_argument("--append", action="store_true", help="append to the output file")
    p.add_argument("--distinct", type=int, default=0,
                   help="write the database log: this many distinct visiting hosts")
    p.add_argument("--seed", type=int, default=1994)
    p.add_argument("--out", default="-", help="output path ('-': standard output)")
    args = p.parse_args(argv)
    if args.lines < 0 or args.hosts < 1 or args.users < 1 or args.offset < 0:
        p.error("counts must be positive")
    if args.span_lines <= 0:
        args.span_lines = max(1, args.offset + args.lines)
    return args


def weighted(pairs):
    return [v for v, _ in pairs], list(itertools.accumulate(w for _, w in pairs))


def zipf_cum(n, s=1.0):
    return list(itertools.accumulate(1.0 / (k ** s) for k in range(1, n + 1)))


def make_hosts(rng, n):
    """n distinct host names: a third numeric addresses, the rest names."""
    seen = set()
    hosts = []
    while len(hosts) < n:
        if rng.random() < 0.35:
            h = "%d.%d.%d.%d" % (rng.randint(1, 223), rng.randint(0, 255),
                                 rng.randint(0, 255), rng.randint(1, 254))
        else:
            tld = rng.choice(TWO_LETTER) if rng.random() < 0.6 else rng.choice(THREE_LETTER)
            org = rng.choice(ORGS)
            if rng.random() < 0.5:
                h = "%s%d.%s.%s.%s" % (rng.choice(WORDS), rng.randint(1, 99999), rng.choice(WORDS),
                                       org, tld)
            else:
                h = "%s-%d-%d.%s.%s" % (rng.choice(WORDS), rng.randint(0, 255), rng.randint(0, 255),
                                        org, tld)
            if tld in TWO_LETTER and rng.random() < 0.3:
                h = h[:-len(tld)] + ("ac." if rng.random() < 0.5 else "co.") + tld
        if h not in seen:
            seen.add(h)
            hosts.append(h)
    return hosts


def distinct_host(i):
    """The i-th host of the database log: distinct for every i below 2**32."""
    x = (i * 2654435761) & 0xFFFFFFFF  # a bijection of 32-bit numbers
    if i % 3 == 0:
        return "%d.%d.%d.%d" % (x >> 24 or 1, (x >> 16) & 255, (x >> 8) & 255, x & 255)
    tld = TWO_LETTER[x % len(TWO_LETTER)] if i % 3 == 1 else THREE_LETTER[x % len(THREE_LETTER)]
    return "%s%x.%s.%s" % (WORDS[x % len(WORDS)], x, ORGS[(x >> 8) % len(ORGS)], tld)


def make_users(rng, n, owner):
    users = set()
    while len(users) < n - 1:
        name = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
        if rng.random() < 0.3:
            name += str(rng.randint(1, 99))
        if name != owner:
            users.add(name)
    # Near misses of the owner's id: longer ids that begin with it.
    users.update([owner + "2", owner + "son"])
    return sorted(users)


def request_pool(rng, users, owner, n_paths=60_000):
    """Requests other than the owner's home page and watched pages, with
    Zipf-like weights, and the owner's other pages."""
    paths = []
    for _ in range(n_paths):
        if rng.random() < 0.8:
            u = users[min(int(rng.paretovariate(1.2)) - 1, len(users) - 1)] \
                if rng.random() < 0.5 else rng.choice(users)
            tilde = "~" if rng.random() < 0.9 else "%7E"
            page = rng.choice(PAGES).format(n=rng.randint(1, 500))
            paths.append("/%s%s/%s" % (tilde, u, page))
        else:
            paths.append(rng.choice(SITE_PATHS).format(n=rng.randint(1, 2000)))
    own = ["/~%s/%s" % (owner, p.format(n=k)) for k in range(1, 40) for p in PAGES if p]
    own += ["/~%s" % owner, "/~%s/index.html" % owner, "/%%7e%s/" % owner, "/~%s/?s=1" % owner]
    return paths, own


def make_referrers(rng, users, owner):
    refs = ["-"]
    weights = [50.0]
    for k in range(3000):
        r = rng.random()
        if r < 0.4:
            q = "+".join(rng.choice(SYLLABLES) + rng.choice(SYLLABLES) for _ in range(rng.randint(1, 5)))
            refs.append(rng.choice(SEARCH_ENGINES) + q)
        elif r < 0.7:
            refs.append("https://www.cs.example.edu/~%s/" % rng.choice(users))
        elif r < 0.8:
            # Pages of the owner linking to each other: the home-page pattern
            # occurs here but is followed by a quote, not a blank.
            refs.append("https://www.cs.example.edu/~%s/" % owner)
        else:
            refs.append("http://%s%d.%s.%s/links.html" % (rng.choice(WORDS), k, rng.choice(ORGS),
                                                          rng.choice(TWO_LETTER + THREE_LETTER)))
        weights.append(50.0 / (k + 1) ** 0.8)
    return refs, list(itertools.accumulate(weights))


class Clock:
    """Formats the bracketed time of line i; consecutive lines share seconds."""

    def __init__(self, start, days, span_lines):
        self.t0 = datetime.datetime.combine(start, datetime.time())
        self.num = int(days * 86400)
        self.den = span_lines
        self.day_cache = {}
        self.hms = ["%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60) for s in range(86400)]

    def seconds(self, i):
        return i * self.num // self.den

    def stamp(self, sec):
        day, s = divmod(sec, 86400)
        prefix = self.day_cache.get(day)
        if prefix is None:
            d = self.t0 + datetime.timedelta(days=day)
            prefix = "[%02d/%s/%04d:" % (d.day, MONTHS[d.month - 1], d.year)
            self.day_cache[day] = prefix
        return prefix + self.hms[s] + " +0000]"


def traffic_lines(args, out):
    rng = random.Random(args.seed)
    users = make_users(rng, args.users, args.user)
    hosts = make_hosts(rng, args.hosts)
    rng.shuffle(hosts)
    host_cum = zipf_cum(len(hosts), 1.0)
    paths, own = request_pool(rng, users, args.user)
    path_cum = zipf_cum(len(paths), 0.9)
    refs, ref_cum = make_referrers(rng, users, args.user)
    agents, agent_cum = weighted(AGENTS)
    programs, program_cum = weighted(PROGRAMS)
    statuses, status_cum = weighted(STATUS)
    methods, method_cum = weighted(METHOD)
    protocols, protocol_cum = weighted(PROTOCOL)
    sizes = [str(int(rng.lognormvariate(8.5, 1.5))) for _ in range(4096)]

    u = args.user
    # The request mix: owner's home page 3% (a quarter of it written with
    # %7E), the three watched pages 1.5% together, the owner's other pages 2%,
    # everything else the rest.
    special = ["/~%s/" % u, "/%%7E%s/" % u] + [w.format(u=u) for w in WATCHED]
    special_w = [2.25, 0.75, 0.7, 0.5, 0.3]
    kind_pop = list(range(len(special))) + [-1, -2]
    kind_cum = list(itertools.accumulate(special_w + [2.0, 100.0 - sum(special_w) - 2.0]))

    # The stream is cut into fixed blocks of CHUNK lines, each with a seed of
    # its own, so that a continuation (--offset) writes exactly the lines the
    # longer log would have.
    clock = Clock(datetime.date.fromisoformat(args.start), args.days, args.span_lines)
    first, end = args.offset, args.offset + args.lines
    block = first // CHUNK
    while block * CHUNK < end:
        lo, hi = max(first, block * CHUNK), min(end, (block + 1) * CHUNK)
        brng = random.Random(args.seed * 1_000_003 + block)
        n = CHUNK
        h = brng.choices(hosts, cum_weights=host_cum, k=n)
        kinds = brng.choices(kind_pop, cum_weights=kind_cum, k=n)
        pth = brng.choices(paths, cum_weights=path_cum, k=n)
        owns = brng.choices(own, k=n)
        rf = brng.choices(refs, cum_weights=ref_cum, k=n)
        ag = brng.choices(agents, cum_weights=agent_cum, k=n)
        st = brng.choices(statuses, cum_weights=status_cum, k=n)
        me = brng.choices(methods, cum_weights=method_cum, k=n)
        pr = brng.choices(protocols, cum_weights=protocol_cum, k=n)
        sz = brng.choices(sizes, k=n)
        # The home page's programs from a generator of their own, so that the
        # other lines stay as they were.
        prng = random.Random(args.seed * 1_000_033 + block)
        pg = prng.choices(programs, cum_weights=program_cum, k=n)
        pick = [prng.random() < PROGRAM_SHARE for _ in range(n)]
        buf = []
        last_sec, stamp = -1, ""
        base = block * CHUNK
        for i in range(lo, hi):
            j = i - base
            sec = clock.seconds(i)
            if sec != last_sec:
                last_sec, stamp = sec, clock.stamp(sec)
            k = kinds[j]
            path = special[k] if k >= 0 else (owns[j] if k == -1 else pth[j])
            s = st[j]
            size = "-" if s == "304" else sz[j]
            agent = pg[j] if k in (0, 1) and pick[j] else ag[j]
            buf.append('%s - - %s "%s %s %s" %s %s "%s" "%s"\n'
                       % (h[j], stamp, me[j], path, pr[j], s, size, rf[j], agent))
        out.write("".join(buf))
        block += 1


def database_lines(args, out):
    """Every one of args.distinct hosts visits the home page or a watched
    page at least once; the number of visits per host is skewed."""
    rng = random.Random(args.seed)
    n = args.distinct
    span = int(args.days * 86400)
    u = args.user
    # Of every ten requests six are written "/~USER/ ", three "/%7EUSER/ "
    # and one is for a watched page.
    targets = ["/~%s/" % u] * 6 + ["/%%7E%s/" % u] * 3
    watched = [w.format(u=u) for w in WATCHED]
    events = []
    for i in range(n):
        visits = min(int(rng.paretovariate(1.5)), 200)
        for _ in range(visits):
            events.append(rng.randrange(span) << 24 | (i & 0xFFFFFF))
    events.sort()
    clock = Clock(datetime.date.fromisoformat(args.start), args.days, 1)
    agents = [a for a, _ in AGENTS]
    buf = []
    for j, e in enumerate(events):
        sec, i = e >> 24, e & 0xFFFFFF
        path = targets[j % 10] if j % 10 < 9 else watched[j // 10 % 3]
        buf.append('%s - - %s "GET %s HTTP/1.1" 200 %d "-" "%s"\n'
                   % (distinct_host(i), clock.stamp(sec), path, 1000 + i % 5000,
                      agents[i % len(agents)]))
        if len(buf) >= CHUNK:
            out.write("".join(buf))
            buf = []
    out.write("".join(buf))


def main(argv):
    args = parse_args(argv)
    if args.distinct > 0xFFFFFF:
        sys.exit("genlog: --distinct is limited to %d" % 0xFFFFFF)
    if args.out == "-":
        out = sys.stdout
    else:
        out = open(args.out, "a" if args.append else "w", encoding="ascii", newline="\n",
                   buffering=1 << 22)
    with out:
        if args.distinct:
            database_lines(args, out)
        else:
            traffic_lines(args, out)


if __name__ == "__main__":
    main(sys.argv[1:])

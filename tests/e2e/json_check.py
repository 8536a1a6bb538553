"""Reads Hitcove's JSON reports for the end-to-end tests, with checks of its own.

    json_check.py validate SCHEMA FILE...   strict parse and schema validation
    json_check.py figures FILE              every figure but the today ones, one a line
    json_check.py page-lines FILE PRIOR     the lines the classic page shows for the figures
    json_check.py sites FILE HEXFILE        every name of HEXFILE (one hex line each) is a site
    json_check.py automated FILE            the programs' requests, a day or an agent a line
    json_check.py periods FILE              the months and years, one a line, after checking
                                            them against the days, the totals and (when
                                            listed) the visitors' day records

Exit status 0 when the check holds, 1 when it does not (the reason on
standard error), 77 when the module jsonschema is missing.
"""

import datetime
import json
import sys

MONTHS = ["", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def fail(message):
    sys.stderr.write("json_check: %s\n" % message)
    sys.exit(1)


def reject_constant(name):
    fail("not JSON: %s" % name)


def unique_pairs(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        fail("a member name occurs twice: %r" % keys)
    return dict(pairs)


def load_strict(path):
    """The document, refused unless it is strict UTF-8 JSON without
    duplicate names, NaN or infinities, and without control characters in
    strings."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        fail("%s is not UTF-8: %s" % (path, e))
    try:
        return json.loads(text, strict=True, parse_constant=reject_constant,
                          object_pairs_hook=unique_pairs)
    except ValueError as e:
        fail("%s is not strict JSON: %s" % (path, e))


def validate(schema_path, paths):
    try:
        import jsonschema
    except ImportError:
        sys.stderr.write("json_check: the module jsonschema is missing (python3-jsonschema)\n")
        sys.exit(77)
    schema = load_strict(schema_path)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    for path in paths:
        errors = sorted(validator.iter_errors(load_strict(path)), key=lambda e: list(e.path))
        if errors:
            fail("%s: %s at %s" % (path, errors[0].message, list(errors[0].path)))


def figures(path):
    doc = load_strict(path)
    out = ["last_access %s" % doc["last_access"], "logged_since %s" % doc["logged_since"],
           "unique %d total %d" % (doc["totals"]["unique"], doc["totals"]["total"])]
    for day in doc["days"]:
        out.append("day %s %d %d" % (day["date"], day["unique"], day["total"]))

    def day_records(days):
        return " ".join("%s/%s/%d" % (d["date"], d["latest"], d["visits"]) for d in days)

    for page in doc["pages"]:
        out.append("page %r %r %d %s" % (page["id"], page["label"], page["total"],
                                         day_records(page["days"])))
    for v in doc.get("visitors", []):
        out.append("visitor %r %d %s %s %s" % (v["site"], v["total"], v["first_visit"],
                                               v["latest_visit"], day_records(v["days"])))
    print("\n".join(out))


def parse_stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")


def escape_html(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def full_list_ending(today, visitor):
    """The ending of the visitor's line in the comprehensive list."""
    dtotal = sum(d["visits"] for d in visitor["days"] if d["date"] == today)
    vtotal = visitor["total"]
    first = parse_stamp(visitor["first_visit"])
    latest = parse_stamp(visitor["latest_visit"])
    if dtotal == 0 and vtotal == 1:
        return ":</B> First Visit %s %d" % (MONTHS[first.month], first.day)
    if dtotal == 0 and vtotal >= 2:
        return ":</B> Visit #%d occurred %s %d" % (vtotal, MONTHS[latest.month], latest.day)
    if dtotal == 1 and vtotal == 1:
        return ":</B> First Visit Today"
    if dtotal == 1:
        return ":</B> 1 Visit Today (%d Total)" % vtotal
    return ":</B> %d Visits Today (%d Total)" % (dtotal, vtotal)


def page_lines(path, prior):
    doc = load_strict(path)
    t = doc["totals"]
    out = []
    if doc["logged_since"] is not None:
        s = parse_stamp(doc["logged_since"])
        out.append("These statistics include all Sites logged since: <B>%s %d, %d - %s</B>"
                   % (MONTHS[s.month], s.day, s.year, s.strftime("%H:%M:%S")))
    out += ["Unique web site visits today: <B>%d</B>" % t["unique_today"],
            "Total web site visits today: <B>%d</B>" % t["total_today"],
            "Unique web site visits: <B>%d</B>" % t["unique"],
            "Total web site visits: <B>%d</B>" % t["total"]]
    generated = parse_stamp(doc["generated"])
    days = {d["date"]: d for d in doc["days"]}
    for back in range(1, prior + 1):
        date = generated - datetime.timedelta(days=back)
        day = days.get(date.strftime("%Y-%m-%d"), {"unique": 0, "total": 0})
        out.append("Unique Web Site visits on %s %d: <B>%d</B> (%d Total)"
                   % (MONTHS[date.month], date.day, day["unique"], day["total"]))
    for page in doc["pages"]:
        out.append("<LI>%s: <B>%d</B> Visits Today (%d Total)"
                   % (page["label"], page["today"], page["total"]))
    today = generated.strftime("%Y-%m-%d")
    for v in doc.get("visitors", []):
        out.append("<LI><B>%s%s" % (escape_html(v["site"]), full_list_ending(today, v)))
    print("\n".join(out))


def latin1_fallback(error):
    """Each byte that begins no well-formed UTF-8 sequence reads as the code
    point of the same number."""
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


def sites(path, hex_path):
    import codecs
    codecs.register_error("hitcove-latin1", latin1_fallback)
    shown = {v["site"] for v in load_strict(path).get("visitors", [])}
    with open(hex_path) as f:
        for line in f.read().split():
            name = bytes.fromhex(line).decode("utf-8", errors="hitcove-latin1")
            if name not in shown:
                fail("site %r is not in the report" % name)


def automated(path):
    doc = load_strict(path)
    if "automated" not in doc:
        fail("%s holds no programs' requests" % path)
    out = []
    for day in doc["automated"]["days"]:
        kinds = " ".join("%s=%d" % (k, n) for k, n in day["kinds"].items() if n)
        out.append("day %s %d %d %s" % (day["date"], day["requests"], day["sites"], kinds))
    for agent in doc["automated"]["agents"]:
        out.append("agent %r %s %d %d" % (agent["name"], agent["kind"], agent["requests"],
                                          agent["sites"]))
    print("\n".join(out))


def next_month(text):
    year, month = int(text[:-3]), int(text[-2:])
    return "%04d-%02d" % ((year + 1, 1) if month == 12 else (year, month + 1))


def periods(path):
    doc = load_strict(path)
    months, years = doc["months"], doc["years"]
    # Consecutive months and years, none left out, through the current one.
    for a, b in zip(months, months[1:]):
        if b["month"] != next_month(a["month"]):
            fail("%s does not follow %s" % (b["month"], a["month"]))
    for a, b in zip(years, years[1:]):
        if int(b["year"]) != int(a["year"]) + 1:
            fail("%s does not follow %s" % (b["year"], a["year"]))
    if months and doc["totals"]["unique_today"] is not None:
        if months[-1]["month"] < doc["generated"][:7] or years[-1]["year"] < doc["generated"][:4]:
            fail("the months or years end before the current one")
    # The visits of the days, by month and by year.
    for name, periods_, width in (("month", months, 7), ("year", years, 4)):
        visits = {}
        for day in doc["days"]:
            visits[day["date"][:width]] = visits.get(day["date"][:width], 0) + day["total"]
        for p in periods_:
            if p["total"] != visits.pop(p[name], 0):
                fail("the days' visits of %s are not %d" % (p[name], p["total"]))
        if visits:
            fail("days outside the %ss: %r" % (name, sorted(visits)))
        if sum(p["total"] for p in periods_) != doc["totals"]["total"]:
            fail("the %ss' visits do not add up to the total" % name)
        # Each visitor once in each period it holds a day record of.
        if "visitors" in doc:
            sites = {}
            for v in doc["visitors"]:
                for period in {d["date"][:width] for d in v["days"]}:
                    sites[period] = sites.get(period, 0) + 1
            for p in periods_:
                if p["unique"] != sites.get(p[name], 0):
                    fail("%s holds %d sites, not %d" % (p[name], sites.get(p[name], 0),
                                                       p["unique"]))
    out = ["month %s %d %d" % (m["month"], m["unique"], m["total"]) for m in months]
    out += ["year %s %d %d" % (y["year"], y["unique"], y["total"]) for y in years]
    print("\n".join(out))


def main(argv):
    if len(argv) >= 4 and argv[1] == "validate":
        validate(argv[2], argv[3:])
    elif len(argv) == 3 and argv[1] == "figures":
        figures(argv[2])
    elif len(argv) == 4 and argv[1] == "page-lines":
        page_lines(argv[2], int(argv[3]))
    elif len(argv) == 4 and argv[1] == "sites":
        sites(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "automated":
        automated(argv[2])
    elif len(argv) == 3 and argv[1] == "periods":
        periods(argv[2])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)

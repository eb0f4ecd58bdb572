"""What the report's browser tests (report_browser_test.py) share: the
built programs, results made for the page, and a headless Chromium page
that reads back what it shows. Without chromium and chromedriver, the
module that imports it is skipped.
"""

import csv
import json
import math
import os
import random
import shutil
import subprocess
import tempfile
import urllib.parse

import pytest

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver")
if CHROMIUM is None or CHROMEDRIVER is None:
    pytest.skip("chromium is absent (Debian packages chromium and chromium-driver): "
                "the report's browser tests are skipped", allow_module_level=True)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

QUADMINE = os.path.abspath(os.environ["QUADMINE_BINARY"])
PREPARE = os.path.abspath(os.environ["QUADMINE_PREPARE_BINARY"])
LABEL = os.path.abspath(os.environ["QUADMINE_LABEL_BINARY"])
EXAMPLE_RAW = os.path.abspath(os.environ["QUADMINE_EXAMPLE_RAW"])

COLUMNS = ["id", "users", "tags", "resources", "values", "area"]

# Labels that would be markup, entities or script if the page pasted them in.
HOSTILE_USER = "<script>window.hacked=1</script>"
HOSTILE_TAG = "<img src=x onerror=\"window.hacked=2\">&amp;\"q\"'s"
HOSTILE_RESOURCE = "</script><b>bold</b>&lt;zoë→日本"


def run(arguments, **kwargs):
    return subprocess.run(arguments, check=True, capture_output=True, **kwargs)


def dict_label(text):
    """A label as a dictionary file holds it: blanks, controls and % escaped."""
    out = []
    for byte in text.encode("utf-8"):
        if byte <= 0x20 or byte == 0x7F or byte == ord("%"):
            out.append("%{:02X}".format(byte))
        else:
            out.append(chr(byte))
    return "".join(out).encode("latin-1").decode("utf-8")


def generate(directory, count, seed=18):
    """Writes a result of `count` concepts and its four dictionaries; returns
    the concepts as label lists, in file order."""
    rng = random.Random(seed)
    users = ["user-{:04d}".format(i) for i in range(1, 2000)] + [HOSTILE_USER]
    tags = ["tag-{}".format(w) for w in range(1, 300)] + [HOSTILE_TAG]
    resources = ["src/mod{}/file{}.c".format(i % 40, i) for i in range(1, 5000)] + [HOSTILE_RESOURCE]
    values = [str(year) for year in range(1998, 2026)]
    dimensions = [users, tags, resources, values]
    with open(os.path.join(directory, "users.dict"), "w", encoding="utf-8") as f:
        f.writelines("{} 0 {} 0 -\n".format(dict_label(label), code) for code, label in enumerate(users, 1))
    with open(os.path.join(directory, "tags.dict"), "w", encoding="utf-8") as f:
        f.writelines("{} 0 {} 0 -\n".format(dict_label(label), code) for code, label in enumerate(tags, 1))
    with open(os.path.join(directory, "resources.dict"), "w", encoding="utf-8") as f:
        f.writelines("- 0 0 {} {}\n".format(code, dict_label(label)) for code, label in enumerate(resources, 1))
    with open(os.path.join(directory, "values.dict"), "w", encoding="utf-8") as f:
        f.writelines("{} 0 {} 0 -\n".format(label, code) for code, label in enumerate(values, 1))
    concepts = []
    records = []
    for i in range(count):
        codes = []
        for k, labels in enumerate(dimensions):
            size = min(len(labels), 1 + int(rng.expovariate(0.45)))
            if k == 3:
                start = rng.randrange(len(labels) - size + 1)
                chosen = list(range(start + 1, start + size + 1))
            else:
                chosen = sorted(rng.sample(range(1, len(labels) + 1), size))
            codes.append(chosen)
        if i % 20011 == 7:
            codes[0] = sorted(set(codes[0]) | {len(users)})
        if i % 30011 == 11:
            codes[1] = sorted(set(codes[1]) | {len(tags)})
            codes[2] = sorted(set(codes[2]) | {len(resources)})
        records.append("\nU = {{{}}},  T = {{{}}},  R = {{{}}},  D = {{{}}}".format(
            *("".join("{}, ".format(c) for c in chosen) for chosen in codes)))
        concepts.append([[dimensions[k][c - 1] for c in codes[k]] for k in range(4)])
    with open(os.path.join(directory, "concepts.txt"), "w", encoding="utf-8") as f:
        f.write("".join(records))
    return concepts


def area(concept):
    return math.prod(len(labels) for labels in concept)


def concept_name(concept, years=True):
    """How the chart of the largest concepts names `concept`: the first two
    labels of each set and how many more; values that are more than two
    years in a row (the generated results' and the example's) as a span."""
    parts = []
    for k, labels in enumerate(concept):
        if k == 3 and years and len(labels) > 2 and int(labels[-1]) - int(labels[0]) == len(labels) - 1:
            parts.append(labels[0] + "\u2013" + labels[-1])
        else:
            parts.append(", ".join(labels[:2]) + (" +{}".format(len(labels) - 2) if len(labels) > 2 else ""))
    return " \u00b7 ".join(parts)


def prepared_report(directory, records, prepare_options=(), header=None, thresholds="1 1 1 1"):
    """The report of CSV `records` (rows of four labels, under `header` when
    given), prepared with `prepare_options`, mined in the exact mode at
    `thresholds` and labelled: as a user makes it."""
    os.makedirs(directory)
    raw = os.path.join(directory, "records.csv")
    with open(raw, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        if header:
            writer.writerow(header)
        writer.writerows(records)
    prepared = os.path.join(directory, "prepared")
    run([PREPARE, "--csv", *(["--header"] if header else []), *prepare_options, "-o", prepared, raw])
    result = os.path.join(prepared, "concepts.txt")
    run([QUADMINE, "--closed", "-o", result, os.path.join(prepared, "base.txt"), *thresholds.split()],
        stdin=subprocess.DEVNULL)
    report = os.path.join(directory, "report.html")
    run([LABEL, "--dicts", prepared, "--format", "html", "--thresholds", thresholds, "-o", report, result])
    return report


def captions(page):
    """The charts' captions, without the notes under them."""
    return page.js("return Array.from(document.querySelectorAll('#charts figcaption'),"
                   " c => c.firstChild.textContent)")


def holding(concepts, text, dimensions=range(4)):
    """Ids of the concepts with a label holding `text`, case aside."""
    needle = text.lower()
    return [i + 1 for i, c in enumerate(concepts)
            if any(needle in label.lower() for k in dimensions for label in c[k])]


class Page:
    """One Chromium session, with its console and network logs."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="quadmine-report-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,1000",
                         "--user-data-dir=" + self.profile]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
        self.driver.set_page_load_timeout(120)
        self.driver.set_script_timeout(120)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path, fragment=""):
        """Loads the report (a fresh navigation) and returns the seconds it took
        until the page's script had drawn it."""
        self.driver.get("about:blank")
        self.logs()
        url = "file://" + urllib.parse.quote(path) + (("#" + fragment) if fragment else "")
        self.driver.get(url)
        WebDriverWait(self.driver, 60).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        return self.driver.execute_script("return window.reportReadyAt") / 1000.0

    def logs(self):
        """The console messages and the requested URLs since the last call."""
        console = self.driver.get_log("browser")
        requests = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        return console, requests

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def matches(self):
        return int(self.driver.find_element(By.ID, "matches").text)

    def row_ids(self):
        return self.js("return Array.from(document.querySelectorAll('#rows tr'), r => Number(r.dataset.id))")

    def fragment(self):
        return urllib.parse.parse_qs(self.js("return location.hash.slice(1)"))

    def wait_for_matches(self, expected):
        WebDriverWait(self.driver, 30).until(lambda d: self.matches() == expected)


def assert_quiet(page, path):
    console, requests = page.logs()
    assert [m for m in console if m["level"] in ("SEVERE", "WARNING")] == []
    page_url = "file://" + urllib.parse.quote(path)
    assert [url for url in requests if url.split("#")[0] != page_url] == []

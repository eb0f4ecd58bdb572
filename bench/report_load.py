"""Load time of quadmine-label's HTML report in headless Chromium.

    /usr/bin/python3 bench/report_load.py BUILD_DIR [CONCEPTS|PAGE.html] [RUNS]

Generates a result of CONCEPTS concepts (default 100,000) with the browser
test's generator (tests/label/report_browser_test.py), writes its report
with BUILD_DIR/quadmine-label, then opens it RUNS times (default 9) in a
fresh navigation and prints the report's size, the seconds from the start
of navigation to the first frame that shows the drawn page, and the
processor seconds Chromium's renderer processes spent meanwhile (a figure
that other work on the machine barely changes, unlike the first).
Given a page instead of a number, measures that page as it is.
Needs chromium, chromium-driver and python3-selenium.
"""

import glob
import importlib.util
import json
import os
import statistics
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
given_page = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2].endswith(".html") else None
count = int(sys.argv[2]) if len(sys.argv) > 2 and not given_page else 100_000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
os.environ.setdefault("QUADMINE_BINARY", os.path.join(build, "quadmine"))
os.environ.setdefault("QUADMINE_PREPARE_BINARY", os.path.join(build, "quadmine-prepare"))
os.environ.setdefault("QUADMINE_LABEL_BINARY", os.path.join(build, "quadmine-label"))
os.environ.setdefault("QUADMINE_EXAMPLE_RAW", "")
here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "report_browser_test", os.path.join(here, "..", "tests", "label", "report_browser_test.py"))
browser_test = importlib.util.module_from_spec(spec)
spec.loader.exec_module(browser_test)

def renderer_seconds(profile):
    """Processor seconds used so far by the renderers of this browser."""
    ticks = 0
    for path in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(path, "rb") as f:
                command = f.read()
            if b"--type=renderer" not in command or profile.encode() not in command:
                continue
            with open(path.replace("cmdline", "stat")) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


with tempfile.TemporaryDirectory(prefix="quadmine-report-bench-") as directory:
    if given_page:
        report = os.path.abspath(given_page)
        with open(report, encoding="utf-8") as f:
            text = f.read()
        opening = '<script type="application/json" id="report-data">'
        data = text[text.index(opening) + len(opening):]
        count = len(json.loads(data[:data.index("</script>")])["sizes"]) // 4
    else:
        browser_test.generate(directory, count)
        report = os.path.join(directory, "report.html")
        subprocess.run([browser_test.LABEL, "--dicts", directory, "--format", "html", "-o", report,
                        os.path.join(directory, "concepts.txt")], check=True)
    size = os.path.getsize(report)
    page = browser_test.Page()
    try:
        seconds, processor = [], []
        for _ in range(runs):
            page.driver.get("about:blank")
            before = renderer_seconds(page.profile)
            seconds.append(page.open(report))
            processor.append(renderer_seconds(page.profile) - before)
        seconds.sort()
        processor.sort()
    finally:
        page.close()
print("{} concepts: {} bytes ({:.1f} per concept); load and draw: median {:.2f} s, "
      "fastest {:.2f} s, slowest {:.2f} s over {} runs; renderer processor time: median {:.2f} s; "
      "load average {:.1f}".format(
          count, size, size / count, statistics.median(seconds), seconds[0], seconds[-1], runs,
          statistics.median(processor), os.getloadavg()[0]))

"""The HTML report of quadmine-label, opened in a real headless Chromium.

Run by CTest (see tests/label/CMakeLists.txt), which passes the built
programs in QUADMINE_BINARY, QUADMINE_PREPARE_BINARY, QUADMINE_LABEL_BINARY
and the bundled example in QUADMINE_EXAMPLE_RAW. With QUADMINE_REPORT_SCREENSHOT
set, the screenshot of the example's report is also written there (that is
how docs/report.png is made).

Reports checked: the bundled example, prepared, mined in the exact mode at
2 2 2 2 and labelled; a generated result of 100,000 concepts whose
dictionaries hold hostile labels; and small records prepared under chosen
column names and grains of time, for the page's sentences and timeline.
"""

import csv
import json
import os
import random
import shutil
import subprocess
import urllib.parse

import pytest

# Skips this module when chromium or chromedriver is absent.
from report_page import (
    QUADMINE, PREPARE, LABEL, EXAMPLE_RAW, COLUMNS, HOSTILE_USER, HOSTILE_TAG, HOSTILE_RESOURCE,
    run, generate, area, concept_name, prepared_report, captions, holding, Page, assert_quiet)

from PIL import Image  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


@pytest.fixture(scope="module")
def page():
    session = Page()
    yield session
    session.close()


@pytest.fixture(scope="module")
def example(tmp_path_factory):
    directory = str(tmp_path_factory.mktemp("example"))
    prepared = os.path.join(directory, "prepared")
    run([PREPARE, "--csv", "--header", "--columns", "author,keyword,path,date", "--time", "year",
         "-o", prepared, EXAMPLE_RAW])
    result = os.path.join(prepared, "concepts.txt")
    run([QUADMINE, "--closed", "-o", result, os.path.join(prepared, "base.txt"), "2", "2", "2", "2"],
        stdin=subprocess.DEVNULL)
    report = os.path.join(directory, "report.html")
    # Run where the result is, so that the page names it as a user would.
    run([LABEL, "--dicts", ".", "--format", "html", "--thresholds", "2 2 2 2", "--mode", "closed",
         "-o", report, "concepts.txt"], cwd=prepared)
    jsonl = run([LABEL, "--dicts", prepared, "--format", "jsonl", result]).stdout.decode("utf-8")
    concepts = [[c[k] for k in ("users", "tags", "resources", "values")]
                for c in map(json.loads, jsonl.splitlines())]
    return report, concepts


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    directory = str(tmp_path_factory.mktemp("large"))
    concepts = generate(directory, 100_000)
    report = os.path.join(directory, "report.html")
    run([LABEL, "--dicts", directory, "--format", "html", "-o", report,
         os.path.join(directory, "concepts.txt")])
    return report, concepts


class TestExample:
    def test_loads_quietly_with_its_header_and_table(self, page, example):
        report, concepts = example
        page.open(report)
        assert_quiet(page, report)
        summary = page.driver.find_element(By.ID, "summary").text
        # The sets bear the column names that quadmine-prepare recorded.
        assert "exact (--closed)" in summary and "2 authors, 2 keywords, 2 paths, 2 dates" in summary
        assert page.driver.find_element(By.ID, "result-name").text == "concepts.txt"
        headers = [th.text for th in page.driver.find_elements(By.CSS_SELECTOR, "#concepts thead th")]
        assert headers == ["id", "author", "keyword", "path", "date", "area", "rows"]
        assert page.matches() == len(concepts) == 2
        assert page.row_ids() == [1, 2]
        first_row = page.driver.find_element(By.CSS_SELECTOR, "#rows tr").text
        assert "Ana María" in first_row and "say \"hi\"" in first_row

    def test_charts_are_drawn_under_plain_captions(self, page, example):
        report, _ = example
        page.open(report)
        assert captions(page) == [
            "Concepts by number of authors", "Concepts by number of keywords",
            "Concepts by number of paths", "Concepts by number of dates", "Concepts by area",
            "Timeline: concepts covering each date",  # years are ordered values
            "All 2 concepts, largest first",
            "All 4 authors, by the concepts they are in", "All 4 keywords, by the concepts they are in"]
        # One bar of each size, five of area (1 to 16), three years.
        assert page.js("return document.querySelectorAll('#charts svg rect.bar').length") == 12
        assert page.js("return document.querySelectorAll('#rows svg.strip').length") == 2
        assert page.driver.find_element(By.CSS_SELECTOR, "p.count").text == "2 of 2 concepts match."

    def test_largest_concepts_are_named_by_their_labels(self, page, example):
        report, concepts = example
        page.open(report)
        ranks = page.driver.find_elements(By.CSS_SELECTOR, "#charts .ranks.above .rank")
        assert [r.find_element(By.CLASS_NAME, "rank-mark").text for r in ranks] == ["#1", "#2"]
        assert [r.find_element(By.CLASS_NAME, "rank-label").text for r in ranks] == [
            "Ana Mar\u00eda, O'Brien, Pat \u00b7 bug fix, say \"hi\" \u00b7 docs/100%.md, src/core file.c"
            " \u00b7 2022, 2023",
            "J\u00fcrgen, Zo\u00eb Ng \u00b7 cache, perf \u00b7 lib/hash,map.c, src/cache.c \u00b7 2023, 2024"]
        assert [r.find_element(By.CLASS_NAME, "rank-label").text for r in ranks] == list(map(concept_name, concepts))
        # A bar is a button: Enter opens its concept.
        ranks[1].send_keys(Keys.ENTER)
        dialog = page.driver.find_element(By.ID, "detail")
        WebDriverWait(page.driver, 5).until(lambda d: dialog.get_attribute("open") is not None)
        assert page.fragment()["concept"] == ["2"]
        page.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        # A member's bar searches for it in its set.
        page.driver.find_element(By.XPATH, "//*[@class='rank-label' and text()='Zo\u00eb Ng']").click()
        page.wait_for_matches(1)
        assert page.fragment()["q"] == ["Zo\u00eb Ng"] and page.fragment()["dim"] == ["users"]
        assert captions(page)[6:] == ["The one concept", "All 2 authors, by the concepts they are in",
                                      "All 2 keywords, by the concepts they are in"]
        assert page.driver.find_element(By.CSS_SELECTOR, "p.count").text == "1 of 2 concepts matches."
        assert_quiet(page, report)

    @pytest.mark.parametrize("width", [1280, 420])
    def test_panels_fit_their_data(self, page, example, width):
        check_panels(page, example[0], width)

    def test_a_result_without_concepts_says_so(self, page, example, tmp_path):
        prepared = os.path.join(os.path.dirname(example[0]), "prepared")
        empty, report = tmp_path / "empty.txt", str(tmp_path / "empty.html")
        empty.write_text("")
        run([LABEL, "--dicts", prepared, "--format", "html", "-o", report, str(empty)])
        page.open(report)
        assert captions(page)[5:] == ["No concepts", "No authors", "No keywords"]
        assert page.driver.find_element(By.CSS_SELECTOR, "p.count").text == "0 of 0 concepts match."
        assert_quiet(page, report)

    def test_detail_view_lists_every_member_and_closes_by_keyboard(self, page, example):
        report, concepts = example
        page.open(report)
        page.driver.find_element(By.CSS_SELECTOR, "#rows tr[data-id='2'] button.open").click()
        dialog = page.driver.find_element(By.ID, "detail")
        assert dialog.get_attribute("open") is not None
        members = [li.text for li in dialog.find_elements(By.CSS_SELECTOR, "li")]
        assert members == [label for labels in concepts[1] for label in labels]
        assert page.fragment()["concept"] == ["2"]
        page.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        WebDriverWait(page.driver, 5).until(lambda d: dialog.get_attribute("open") is None)
        assert "concept" not in page.fragment()
        assert_quiet(page, report)

    def test_keyboard_search_and_sort(self, page, example):
        report, concepts = example
        page.open(report)
        body = page.driver.find_element(By.TAG_NAME, "body")
        body.send_keys("/")
        assert page.driver.switch_to.active_element.get_attribute("id") == "search"
        page.driver.switch_to.active_element.send_keys("zoë")
        page.wait_for_matches(1)
        assert page.row_ids() == holding(concepts, "zoë")
        assert page.fragment()["q"] == ["zoë"]
        page.driver.switch_to.active_element.send_keys(Keys.CONTROL, "a")
        page.driver.switch_to.active_element.send_keys(Keys.BACKSPACE)
        page.wait_for_matches(2)
        # Tab goes on from the search box to the dimension, the page size and
        # the header's sorting buttons, which Enter presses.
        for expected in ["dimension", "page-size"]:
            page.driver.switch_to.active_element.send_keys(Keys.TAB)
            assert page.driver.switch_to.active_element.get_attribute("id") == expected
        page.driver.switch_to.active_element.send_keys(Keys.TAB)
        assert page.driver.switch_to.active_element.text == "id"
        page.driver.switch_to.active_element.send_keys(Keys.ENTER)
        WebDriverWait(page.driver, 5).until(lambda d: page.row_ids() == [2, 1])
        assert page.fragment()["order"] == ["desc"]

    def test_controls_have_labels(self, page, example):
        report, _ = example
        page.open(report)
        unlabelled = page.js("""
            return Array.from(document.querySelectorAll('input, select')).filter(c =>
              c.labels.length === 0 && !c.getAttribute('aria-label')).map(c => c.id)""")
        assert unlabelled == []
        assert page.js("return document.querySelectorAll('table#concepts > thead th[scope=col]').length") == 7

    def test_screenshot_is_not_blank(self, page, example, tmp_path):
        report, _ = example
        page.open(report)
        # The whole page, at a desktop width, as one picture.
        height = page.js("return document.documentElement.scrollHeight")
        page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1200, "height": height, "deviceScaleFactor": 1, "mobile": False})
        shot = str(tmp_path / "report.png")
        try:
            assert page.driver.save_screenshot(shot)
        finally:
            page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        with Image.open(shot) as image:
            pixels = image.convert("RGB")
            colours = pixels.getcolors(maxcolors=1 << 20)
            background = max(colours)[0]
            total = pixels.width * pixels.height
        assert len(colours) > 50
        assert total - background > total // 20, "more than a twentieth of the page is drawn"
        target = os.environ.get("QUADMINE_REPORT_SCREENSHOT")
        if target:
            shutil.copyfile(shot, target)


def check_panels(page, report, width):
    """At a window `width`, every chart's panel is as tall as its caption and
    its chart (the five charts of sizes side by side share a height, so may
    differ by a caption's line), and neither a panel nor the page overflows."""
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    try:
        page.open(report)
        panels = page.js("""
            return Array.from(document.querySelectorAll('#charts figure'), f => {
              const style = getComputedStyle(f);
              const frame = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) +
                parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
              const inner = f.querySelector('figcaption').getBoundingClientRect().height +
                parseFloat(getComputedStyle(f.querySelector('figcaption')).marginBottom) +
                f.querySelector('.chart-body').getBoundingClientRect().height;
              return { caption: f.querySelector('figcaption').firstChild.textContent,
                       slack: f.getBoundingClientRect().height - frame - inner,
                       over: f.scrollWidth - f.clientWidth };
            })""")
        page_over = page.js("return document.documentElement.scrollWidth - window.innerWidth")
    finally:
        page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    assert len(panels) == 9
    for panel in panels:
        assert panel["slack"] <= 24, panel
        assert panel["over"] <= 0, panel
    assert page_over <= 0


class TestTexts:
    """The page's sentences, under the names that quadmine-prepare records:
    header names in the singular or the plural, or column numbers."""

    @pytest.mark.parametrize("header,many,one", [
        (["user", "tags", "class", "day"], ["users", "tags", "classes", "days"], ["user", "tag", "class", "day"]),
        (["AUTHOR", "Keywords", "status", "Entry"], ["AUTHORS", "Keywords", "statuses", "Entries"],
         ["AUTHOR", "Keyword", "status", "Entry"]),
        (None, ["column {} labels".format(k) for k in range(1, 5)], ["column {} label".format(k) for k in range(1, 5)]),
    ])
    def test_names_in_the_singular_and_the_plural(self, page, tmp_path, header, many, one):
        records = [["ann", "fix", "a.c", "2021-03-01"], ["bob", "fix", "a.c", "2021-05-01"]]
        report = prepared_report(str(tmp_path / "names"), records, ["--time", "year"], header, "2 1 1 1")
        page.open(report)
        assert captions(page) == [
            "Concepts by number of " + many[0], "Concepts by number of " + many[1],
            "Concepts by number of " + many[2], "Concepts by number of " + many[3], "Concepts by area",
            "Timeline: concepts covering each " + one[3], "The one concept",
            "All 2 {}, by the concepts they are in".format(many[0]), "The one " + one[1]]
        note = page.js("return document.querySelectorAll('#charts figcaption small')[0].textContent")
        assert note == " \u00d7 ".join(many) + ", in powers of two"
        summary = page.driver.find_element(By.ID, "summary").text
        assert "2 {}, 1 {}, 1 {}, 1 {}".format(many[0], *one[1:]) in summary
        assert "Mode\nnot given" in summary
        assert page.driver.find_element(By.CSS_SELECTOR, "p.count").text == "1 of 1 concept matches."
        more = page.js("return Array.from(document.querySelectorAll('#rows .size'), s => s.title)")
        assert more == ["2 " + many[0], "1 " + one[1], "1 " + one[2], "1 " + one[3]]
        assert_quiet(page, report)


class TestTimeline:
    """The timeline runs from the first value to the last with every period
    between, covered or not, at the grain of quadmine-prepare --time."""

    @pytest.mark.parametrize("options,first,last,slots", [
        (["--time", "year"], "2019-05-01", "2023-01-01", ["2019", "2020", "2021", "2022", "2023"]),
        (["--time", "month"], "2020-11-05", "2021-02-01", ["2020-11", "2020-12", "2021-01", "2021-02"]),
        # 2020 has 53 ISO weeks.
        (["--time", "week"], "2020-12-21", "2021-01-11", ["2020-W52", "2020-W53", "2021-W01", "2021-W02"]),
        (["--time", "day"], "2024-02-28", "2024-03-01", ["2024-02-28", "2024-02-29", "2024-03-01"]),
        (["--time", "hour"], "2024-12-31T23:10:00Z", "2025-01-01T01:00:00Z",
         ["2024-12-31T23", "2025-01-01T00", "2025-01-01T01"]),
        ([], "-1", "2", ["-1", "0", "1", "2"]),
        # Numbers that are not whole have no periods between them.
        ([], "1.5", "2.5", ["1.5", "2.5"]),
    ])
    def test_every_period_between_first_and_last(self, page, tmp_path, options, first, last, slots):
        records = [["ann", "fix", "a.c", first], ["ann", "fix", "a.c", last]]
        report = prepared_report(str(tmp_path / "timeline"), records, options)
        page.open(report)
        titles = page.js("return Array.from(document.querySelectorAll('#charts .timeline rect.bar title'),"
                         " t => t.textContent)")
        assert titles == ["{}: {} concept{}".format(slot, covered, "" if covered == 1 else "s")
                          for slot in slots for covered in [int(slot in (slots[0], slots[-1]))]]
        # The table's strip puts the two values at the ends of the same axis.
        marks = page.js("return Array.from(document.querySelectorAll('#rows .strip-on'), r => Number(r.getAttribute('x')))")
        assert marks == pytest.approx([0, 120 * (len(slots) - 1) / len(slots)])
        assert_quiet(page, report)


def commit_history(count, seed=5):
    """Rows of a made-up commit history (author, keyword, path, date): groups
    of authors at work together for a few years, among scattered commits."""
    rng = random.Random(seed)
    authors = ["dev{:03d} {}".format(i, rng.choice(["Smith", "M\u00fcller", "O'Neil", "Garc\u00eda"]))
               for i in range(300)]
    words = ["fix", "add", "docs", "refactor", "test", "build", "perf", "memory leak", "crash", "tls"]
    paths = ["lib/{}/file{}.c".format(m, i) for m in ["vtls", "http", "a/very/long/directory/name"]
             for i in range(60)]
    rows = []
    while len(rows) < count:
        users, tags, files = rng.sample(authors, 3), rng.sample(words, 2), rng.sample(paths, 4)
        first = rng.randint(2005, 2022)
        rows += [[u, t, r, "{}-06-01".format(y)] for u in users for t in tags for r in files
                 for y in range(first, first + 3)]
        rows += [[rng.choice(authors), rng.choice(words), rng.choice(paths),
                  "{}-06-01".format(rng.randint(2005, 2025))] for _ in range(40)]
    return rows


@pytest.fixture(scope="module")
def history(tmp_path_factory):
    directory = str(tmp_path_factory.mktemp("history") / "report")
    return prepared_report(directory, commit_history(20_000), ["--time", "year"],
                           ["author", "keyword", "path", "date"], "2 2 2 2")


class TestPreparedHistory:
    """A larger labelled history, prepared, mined and labelled."""

    @pytest.mark.parametrize("width", [1280, 420])
    def test_panels_fit_their_data(self, page, history, width):
        check_panels(page, history, width)

    def test_charts_name_what_they_count(self, page, history):
        page.open(history)
        shown = captions(page)
        assert shown[5:] == ["Timeline: concepts covering each date", "The 20 largest concepts by area",
                             "The 15 authors in the most concepts",
                             "All 10 keywords, by the concepts they are in"]
        years = page.js("return Array.from(document.querySelectorAll('#charts .timeline rect.bar title'),"
                        " t => t.textContent.slice(0, 4))")
        assert years == [str(y) for y in range(int(years[0]), int(years[-1]) + 1)]
        assert_quiet(page, history)


class TestLargeResult:
    def test_loads_quietly_and_quickly(self, page, large):
        report, concepts = large
        seconds = page.open(report)
        size = os.path.getsize(report)
        print("\n100,000 concepts: {:.2f} s to load and draw, {} bytes, {:.0f} bytes per concept".format(
            seconds, size, size / len(concepts)))
        assert_quiet(page, report)
        assert seconds < 20, "a generous bound; the figure itself goes to bench/README.md"
        assert page.matches() == 100_000
        assert page.driver.find_element(By.ID, "page-count").text == "2000"
        assert page.row_ids() == list(range(1, 51))

    def test_largest_concepts_are_named_by_their_labels(self, page, large):
        report, concepts = large
        page.open(report)
        by_area = sorted(range(1, len(concepts) + 1), key=lambda i: (-area(concepts[i - 1]), i))[:20]
        ranks = page.js("""return Array.from(document.querySelectorAll('#charts .ranks.above .rank'), r =>
            [r.querySelector('.rank-mark').textContent, r.querySelector('.rank-label').textContent])""")
        assert ranks == [["#{}".format(i), concept_name(concepts[i - 1])] for i in by_area]
        assert captions(page)[6] == "The 20 largest concepts by area"

    @pytest.mark.parametrize("width", [1280, 420])
    def test_panels_fit_their_data(self, page, large, width):
        check_panels(page, large[0], width)

    def test_sorting_by_area_orders_the_rows(self, page, large):
        report, concepts = large
        page.open(report)
        page.driver.find_element(By.XPATH, "//th/button[text()='area']").click()
        WebDriverWait(page.driver, 30).until(lambda d: page.fragment().get("sort") == ["area"])
        expected = sorted(range(1, len(concepts) + 1), key=lambda i: (-area(concepts[i - 1]), i))
        assert page.row_ids() == expected[:50]
        page.driver.find_element(By.ID, "next-page").click()
        WebDriverWait(page.driver, 30).until(lambda d: page.fragment().get("page") == ["2"])
        assert page.row_ids() == expected[50:100]
        page.driver.find_element(By.XPATH, "//th/button[text()='area']").click()
        WebDriverWait(page.driver, 30).until(lambda d: page.fragment().get("order") == ["asc"])
        ascending = sorted(range(1, len(concepts) + 1), key=lambda i: (area(concepts[i - 1]), i))
        assert page.row_ids() == ascending[:50]

    @pytest.mark.parametrize("text,dimension", [
        ("user-001", None), ("TAG-29", None), ("mod3/file12", "resources"), ("2003", "values"),
        ("user-001", "tags"),
    ])
    def test_search_keeps_exactly_the_concepts_holding_the_text(self, page, large, text, dimension):
        report, concepts = large
        fragment = "sort=area&order=desc&q=" + urllib.parse.quote(text)
        if dimension:
            fragment += "&dim=" + dimension
        page.open(report, fragment)
        dims = range(4) if dimension is None else [COLUMNS.index(dimension) - 1]
        expected = holding(concepts, text, dims)
        assert page.matches() == len(expected)
        by_area = sorted(expected, key=lambda i: (-area(concepts[i - 1]), i))
        assert page.row_ids() == by_area[:50]
        assert_quiet(page, report)

    def test_chosen_concepts_keep_their_numbers(self, page, large, tmp_path):
        report, concepts = large
        directory = os.path.dirname(report)
        chosen = str(tmp_path / "chosen.html")
        run([LABEL, "--dicts", directory, "--format", "html", "--sort", "area", "--top", "100",
             "-o", chosen, os.path.join(directory, "concepts.txt")])
        by_area = sorted(range(1, len(concepts) + 1), key=lambda i: (-area(concepts[i - 1]), i))[:100]
        page.open(chosen, "concept={}".format(by_area[-1]))
        assert page.matches() == 100
        assert page.row_ids() == sorted(by_area)[:50]
        members = page.js("return Array.from(document.querySelectorAll('#detail li'), li => li.textContent)")
        assert members == [label for labels in concepts[by_area[-1] - 1] for label in labels]
        assert_quiet(page, chosen)

    def test_typed_search_matches_the_fragment(self, page, large):
        report, concepts = large
        page.open(report)
        box = page.driver.find_element(By.ID, "search")
        box.send_keys("file4999")
        expected = holding(concepts, "file4999")
        page.wait_for_matches(len(expected))
        assert page.fragment()["q"] == ["file4999"]
        assert page.row_ids() == expected[:50]

    def test_hostile_labels_show_as_text(self, page, large):
        report, concepts = large
        for label in (HOSTILE_USER, HOSTILE_TAG, HOSTILE_RESOURCE):
            page.open(report, "q=" + urllib.parse.quote(label))
            expected = holding(concepts, label)
            assert expected, "the generator put the label in some concept"
            assert page.matches() == len(expected)
            chips = page.js("return Array.from(document.querySelectorAll('#rows .chip'), c => c.textContent)")
            assert chips == [shown for i in expected[:50] for labels in concepts[i - 1] for shown in labels[:3]]
            page.open(report, "concept={}".format(expected[0]))
            members = page.js("return Array.from(document.querySelectorAll('#detail li'), li => li.textContent)")
            assert members == [member for labels in concepts[expected[0] - 1] for member in labels]
            assert label in members
            assert page.js("return window.hacked === undefined")
            assert page.js("return document.querySelectorAll('#rows b, #rows img, #detail b, #detail img').length") == 0
            assert_quiet(page, report)


@pytest.fixture(scope="module")
def supported(tmp_path_factory):
    """A box of 2 authors x 3 keywords x 2 paths x 2 years with one hole and
    repeated records, mined with noise, labelled with --missing and the
    keyword "fix" as a stop label; and its JSON Lines listing."""
    directory = str(tmp_path_factory.mktemp("supported"))
    rows = [[u, t, r, y] for u in ("ann", "bob") for t in ("fix", "tls", "http")
            for r in ("a.c", "b.c") for y in ("2021", "2022")]
    rows.remove(["bob", "tls", "b.c", "2022"])
    rows += rows[:5] + [["cy", "docs", "c.c", "2020"]]
    raw = os.path.join(directory, "records.csv")
    with open(raw, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows([["author", "keyword", "path", "date"]] + rows)
    prepared = os.path.join(directory, "prepared")
    run([PREPARE, "--csv", "--header", "--time", "year", "-o", prepared, raw])
    result = os.path.join(prepared, "concepts.txt")
    run([QUADMINE, "--closed", "--noise", "1", "1", "1", "1", "-o", result,
         os.path.join(prepared, "base.txt"), "2", "2", "2", "2"], stdin=subprocess.DEVNULL)
    report = os.path.join(directory, "report.html")
    options = ["--dicts", prepared, "--missing", "--stop-label", "tags=fix"]
    run([LABEL, *options, "--format", "html", "-o", report, result])
    # Listed without the stop label: the concepts' whole sets.
    jsonl = run([LABEL, "--dicts", prepared, "--missing", "--format", "jsonl", result]).stdout.decode("utf-8")
    return report, [json.loads(line) for line in jsonl.splitlines()], rows


class TestSupport:
    def test_rows_column_counts_the_records_and_sorts(self, page, supported):
        report, listed, rows = supported
        page.open(report)
        assert_quiet(page, report)
        headers = [th.text for th in page.driver.find_elements(By.CSS_SELECTOR, "#concepts thead th")]
        assert headers[-3:] == ["area", "rows", "noise"]
        shown = page.js("return Array.from(document.querySelectorAll('#rows tr'),"
                        " r => Number(r.cells[r.cells.length - 2].textContent))")
        # The plain count: the raw records inside each concept's box.
        keys = ("users", "tags", "resources", "values")
        plain = [sum(all(row[k] in c[key] for k, key in enumerate(keys)) for row in rows) for c in listed]
        assert shown == [c["rows"] for c in listed] == plain
        page.open(report, "sort=rows")
        shown = page.js("return Array.from(document.querySelectorAll('#rows tr'),"
                        " r => Number(r.cells[r.cells.length - 2].textContent))")
        assert shown == sorted(shown, reverse=True)

    def test_missing_tuples_and_stop_labels_in_the_detail_view(self, page, supported):
        report, listed, _ = supported
        noisy = next(c for c in listed if c["absent"] > 0)
        page.open(report, "concept=" + str(noisy["id"]))
        dialog = page.driver.find_element(By.ID, "detail")
        WebDriverWait(page.driver, 5).until(lambda d: dialog.get_attribute("open") is not None)
        absent = [li.text for li in dialog.find_elements(By.CSS_SELECTOR, "ul.missing li")]
        assert absent == [" \u00b7 ".join(t) for t in noisy["missing"]] == ["bob \u00b7 tls \u00b7 b.c \u00b7 2022"]
        stopped = [li.text for li in dialog.find_elements(By.CSS_SELECTOR, "li.stop")]
        assert stopped == ["fix (stop label)"]
        heading = page.driver.find_element(By.ID, "detail-heading").text
        assert heading.endswith(", {} rows".format(noisy["rows"])) and "3 \u00d7" in heading

    def test_stop_labels_stay_out_of_the_charts_and_the_table(self, page, supported):
        report, _, _ = supported
        page.open(report)
        ranked = page.js("return Array.from(document.querySelectorAll('#charts .ranks:not(.above) .rank-label'),"
                         " l => l.textContent)")
        assert "fix" not in ranked and "tls" in ranked
        names = page.js("return Array.from(document.querySelectorAll('#charts .ranks.above .rank-label'),"
                        " l => l.textContent)")
        assert names and not any("fix" in name for name in names)
        chips = page.js("return Array.from(document.querySelectorAll('#rows .chip'), c => c.textContent)")
        assert "fix" not in chips and "tls" in chips

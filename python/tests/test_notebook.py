"""The example notebook examples/notebook.ipynb, executed as a user runs it:
by Debian's Jupyter (nbclient driving an ipykernel kernel), with the
package of the build tree (PYTHONPATH) and its programs (QUADMINE_BUILD).

It must run clean (no cell fails, nothing on standard error), draw a
figure (an image/png output) and show the HTML report (a text/html output
holding the page in a frame), which headless Chromium then opens inside
the notebook's output as a browser would, when Chromium is there.
"""

import base64
import os
import shutil
import tempfile
import time
from pathlib import Path

import pytest

from conftest import BUILD, SOURCE

nbformat = pytest.importorskip(
    "nbformat", reason="nbclient is absent (Debian packages python3-nbclient python3-ipykernel)")
nbclient = pytest.importorskip(
    "nbclient", reason="nbclient is absent (Debian packages python3-nbclient python3-ipykernel)")
pytest.importorskip("ipykernel", reason="nbclient is absent (Debian package python3-ipykernel)")
pytest.importorskip("matplotlib", reason="nbclient is absent: the notebook needs python3-matplotlib")

NOTEBOOK = SOURCE / "examples" / "notebook.ipynb"


@pytest.fixture(scope="module")
def executed(tmp_path_factory):
    """The notebook after a run in a fresh kernel, and the seconds it took."""
    # Matplotlib builds its font cache once per user and says so on standard
    # error; that first time belongs to no notebook.
    import matplotlib.font_manager  # noqa: F401

    work = tmp_path_factory.mktemp("notebook")
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    environment = dict(os.environ, TMPDIR=str(work), QUADMINE_BUILD=str(BUILD),
                       # The debugger's note about frozen modules goes to the
                       # kernel's own standard error, not to the notebook.
                       PYDEVD_DISABLE_FILE_VALIDATION="1")
    client = nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3",
                                     resources={"metadata": {"path": str(NOTEBOOK.parent)}})
    started = time.monotonic()
    client.execute(env=environment)
    seconds = time.monotonic() - started
    print(f"\nexamples/notebook.ipynb executed in {seconds:.1f} s")
    return notebook, seconds


def outputs(notebook):
    return [output for cell in notebook.cells if cell.cell_type == "code" for output in cell.outputs]


def test_stored_without_outputs():
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    nbformat.validate(notebook)
    stale = [i for i, cell in enumerate(notebook.cells)
             if cell.cell_type == "code" and (cell.outputs or cell.execution_count)]
    assert stale == [], "the repository keeps the notebook without outputs"


def test_runs_clean_with_the_build_tree(executed):
    notebook, seconds = executed
    every = outputs(notebook)
    assert [o for o in every if o.output_type == "error"] == []
    assert [o.text for o in every if o.output_type == "stream" and o.name == "stderr"] == []
    text = "".join(o.text for o in every if o.output_type == "stream")
    # The kernel took the package and the programs of this build.
    assert str(BUILD.resolve() / "python" / "quadmine") in text
    assert str(BUILD.resolve() / "quadmine-label") in text
    assert "4 shards on 2 worker processes: the same 2 concepts as quadmine.mine" in text
    assert seconds < 300, "a bound against a hang: it takes seconds"


def test_shows_the_concepts_and_a_figure(executed):
    notebook, _ = executed
    every = outputs(notebook)
    tables = [o.data["text/html"] for o in every
              if o.output_type == "execute_result" and "text/html" in o.data]
    assert any("Ana María" in table and "Zoë Ng" in table for table in tables), \
        "the concepts' DataFrame names the example's authors"
    pictures = [base64.b64decode(o.data["image/png"]) for o in every
                if o.output_type == "display_data" and "image/png" in o.data]
    assert len(pictures) == 1
    assert pictures[0].startswith(b"\x89PNG\r\n\x1a\n") and len(pictures[0]) > 10_000


def report_output(notebook):
    pages = [o.data["text/html"] for o in outputs(notebook)
             if o.output_type == "display_data" and "text/html" in o.data and "<iframe" in o.data["text/html"]]
    assert len(pages) == 1
    return pages[0]


def test_shows_the_report_inline(executed):
    notebook, _ = executed
    page = report_output(notebook)
    # The whole report sits in the frame's srcdoc, escaped once.
    assert "srcdoc=\"&lt;!DOCTYPE html&gt;" in page
    assert "report-data" in page and "Content-Security-Policy" in page


def test_report_draws_inside_the_output_in_chromium(executed, tmp_path):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    chromedriver = shutil.which("chromedriver")
    if chromium is None or chromedriver is None:
        pytest.skip("chromium is absent (Debian packages chromium and chromium-driver)")
    webdriver = pytest.importorskip("selenium.webdriver")
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    notebook, _ = executed
    holder = tmp_path / "output.html"
    holder.write_text("<!DOCTYPE html><html><body>" + report_output(notebook) + "</body></html>",
                      encoding="utf-8")
    profile = tempfile.mkdtemp(prefix="quadmine-notebook-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-dev-shm-usage", "--window-size=1200,1000", "--user-data-dir=" + profile]:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    try:
        driver.get(holder.as_uri())
        driver.switch_to.frame(driver.find_element(By.TAG_NAME, "iframe"))
        WebDriverWait(driver, 30).until(
            lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        assert driver.find_element(By.ID, "result-name").text == "concepts.txt"
        assert driver.find_element(By.ID, "matches").text == "2"
        # Sorting changes the view, which a frame of srcdoc cannot keep in its URL.
        driver.find_element(By.CSS_SELECTOR, "#header-row button").click()
        WebDriverWait(driver, 5).until(lambda d: d.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr'), r => r.dataset.id).join()") == "2,1")
        assert [m for m in driver.get_log("browser") if m["level"] in ("SEVERE", "WARNING")] == []
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

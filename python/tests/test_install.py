"""`cmake --install BUILD --prefix P` puts everything under P: the three
programs in P/bin and the Python package in P's own site folder, where an
interpreter finds it with PYTHONPATH, and writes nothing outside P."""

import os
import subprocess
import sys

from conftest import BUILD


def test_install_under_a_prefix_keeps_everything_inside_it(tmp_path):
    prefix = tmp_path / "staged"
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    written = [line.split(": ", 1)[1] for line in done.stdout.splitlines()
               if line.startswith(("-- Installing: ", "-- Up-to-date: "))]
    assert written, done.stdout
    outside = [path for path in written if not path.startswith(str(prefix) + "/")]
    assert outside == []

    for program in ("quadmine", "quadmine-prepare", "quadmine-label"):
        assert os.access(prefix / "bin" / program, os.X_OK), program
    packages = [path for path in written if path.endswith("/quadmine/__init__.py")]
    assert len(packages) == 1
    site = os.path.dirname(os.path.dirname(packages[0]))

    # The staged package imports from its own folder, not from the build.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = site
    shown = subprocess.run([sys.executable, "-c", "import quadmine; print(quadmine.__file__)"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                           cwd=tmp_path)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout.strip().startswith(site + "/")


def test_the_version_is_the_programs_one():
    # Written once, in CMakeLists.txt; the package takes it from the build.
    import quadmine
    from conftest import run
    shown = run(BUILD / "quadmine-prepare", "--version").stdout.strip()
    assert shown == "quadmine-prepare " + quadmine.__version__
    assert quadmine.__version__.count(".") == 2

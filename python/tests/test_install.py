# make install's package: under the prefix's site folder of this
# interpreter, finding the installed deliverables and modhost, not the
# build's.
import os
import subprocess
import sys

from conftest import BUILD


def test_the_installed_package_uses_the_installed_deliverables(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, stdout=subprocess.DEVNULL)
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "dist-packages"
    script = (
        "import modhost, numpy as np\n"
        "m = modhost.load('unit_delay')\n"
        "print(m.path)\n"
        "print(m.process(np.array([[1, 2, 3]], np.float32), 44100).tolist())\n"
        "print(sum(f.severity == 'FAIL' for f in modhost.validate('unit_delay', level=1, seed=1)))\n"
    )
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MODHOST_PLUGIN_PATH")}
    env["PYTHONPATH"] = str(site)
    env["PATH"] = "/usr/bin:/bin"
    done = subprocess.run([sys.executable, "-c", script], env=env, cwd=tmp_path, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    path, samples, fails = done.stdout.splitlines()
    assert path == str(prefix / "lib" / "modhost" / "plugins" / "unit_delay.so")
    assert samples == "[[0.0, 1.0, 2.0]]"
    assert fails == "0"

"""Fresh client roots on one server root, with the reference service registered."""
import os
import subprocess
import sys
import textwrap

import pytest

QEL_SERVICE = os.path.join(os.environ.get("QEL_TEST_BIN", ""), "qel-service")


def register(root):
    os.makedirs(root, exist_ok=True)
    env = dict(os.environ, QEL_ROOT=str(root))
    subprocess.run([QEL_SERVICE, "register"], env=env, check=True, capture_output=True)


@pytest.fixture
def client_root(tmp_path, monkeypatch):
    """This process's client root, alone on its own server root."""
    root = tmp_path / "root"
    register(root)
    monkeypatch.setenv("QEL_ROOT", str(root))
    monkeypatch.setenv("QEL_SERVER_ROOT", str(tmp_path / "servers"))
    return root


class User:
    """A user with a client root of their own on the shared server root,
    whose scripts run in processes of their own."""

    def __init__(self, name, root, server_root):
        self.name = name
        self.root = root
        self.env = dict(os.environ, QEL_ROOT=str(root), QEL_SERVER_ROOT=str(server_root), QEL_USER=name)
        register(root)

    def run(self, script):
        """Runs `script` with `qi` the started integrator; what it prints."""
        code = "import qelkorvane as qk\nwith qk.Integrator() as qi:\n" + textwrap.indent(
            textwrap.dedent(script), "    ")
        done = subprocess.run([sys.executable, "-c", code], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"{self.name}'s script failed:\n{done.stderr}")
        return done.stdout.strip()


@pytest.fixture
def users(tmp_path):
    """alice and bob, each in a client root of their own, on one server root."""
    servers = tmp_path / "servers"
    return User("alice", tmp_path / "alice", servers), User("bob", tmp_path / "bob", servers)

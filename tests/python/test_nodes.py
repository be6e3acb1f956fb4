"""Nodes by namespace path and local path, children, properties, texts."""
import datetime
import os
import subprocess

import pytest

import qelkorvane as qk


@pytest.fixture
def qi(client_root):
    with qk.Integrator() as started:
        yield started


def test_nodes_by_path_and_by_local_path(qi, tmp_path):
    (tmp_path / "maps").mkdir()
    (tmp_path / "maps" / "a.map").write_text("a")
    art = qi.new_project("Art")
    maps = art.import_file(str(tmp_path / "maps") + "/")
    a = maps / "a.map"
    assert (a.kind, maps.kind, art.kind, qi.workspace.kind) == ("file", "folder", "project", "workspace")
    assert qi.node("/Workspace/Art/maps/a.map") == a
    assert qi.node_at(a.working_path) == a
    assert a.parent == maps and str(a) == r"\Workspace\Art\maps\a.map"
    assert [child.name for child in maps] == ["a.map"]
    assert [project.name for project in qi.projects()] == ["Art"]
    assert "Art" in [child.name for child in qi.workspace.children()]


def test_texts_round_trip_outside_ascii(qi, tmp_path):
    name = "Über straße ñ 日本.txt"
    (tmp_path / name).write_text("x")
    art = qi.new_project("Kunst")
    node = art.import_file(str(tmp_path / name), comment="erste Fassung ✓")
    assert node.name == name
    assert os.path.basename(node.working_path) == name
    assert [v.comment for v in node.versions()] == ["erste Fassung ✓"]


def test_properties_read_and_write(qi, tmp_path):
    (tmp_path / "a.txt").write_text("a")
    node = qi.new_project("Art").import_file(str(tmp_path / "a.txt"))
    assert node["Name"] == "a.txt"
    node.set("Keywords", "hero, blue")
    assert node.get("Keywords") == "hero, blue"
    assert node["NoSuchProperty"] == ""


def test_versions_carry_aware_datetimes(qi, tmp_path):
    (tmp_path / "a.txt").write_text("a")
    node = qi.new_project("Art").import_file(str(tmp_path / "a.txt"))
    before = datetime.datetime.now(datetime.timezone.utc)
    node.check_out()
    with open(node.working_path, "w") as copy:
        copy.write("bb")
    assert node.check_in("second")
    versions = list(node.versions())
    assert [(v.number, v.size) for v in versions] == [(1, 1), (2, 2)]
    assert versions[1].created.tzinfo is not None
    assert abs(versions[1].created - before) < datetime.timedelta(minutes=5)


def test_an_unchanged_check_in_makes_no_version(qi, tmp_path):
    (tmp_path / "a.txt").write_text("a")
    node = qi.new_project("Art").import_file(str(tmp_path / "a.txt"))
    node.check_out()
    assert not node.check_in()
    node.check_out()
    node.undo_check_out()
    assert not node.checked_out and len(list(node.versions())) == 1


def test_many_files_at_once(qi, tmp_path):
    for name in ("a.txt", "b.txt"):
        (tmp_path / name).write_text(name)
    art = qi.new_project("Art")
    a = art.import_file(str(tmp_path / "a.txt"))
    b = art.import_file(str(tmp_path / "b.txt"))
    a.check_out()
    statuses = qi.statuses([a.working_path, b.working_path, str(tmp_path / "elsewhere.txt")])
    assert [(s.namespace_path, s.managed, s.in_database, s.checked_out_by_user) for s in statuses] == [
        (a.path, True, True, True), (b.path, True, True, False), ("", False, False, False)]


@pytest.fixture
def vault(client_root):
    """Project Vault on server "secure", whose user alice has a password; nobody logged on here."""
    qel = os.path.join(os.environ["QEL_TEST_BIN"], "qel")

    def run(*arguments, given=None):
        subprocess.run([qel, *arguments], input=given, text=True, check=True, capture_output=True)

    run("server", "add", "secure", "--user", "alice", "--password-stdin", given="s3cret\n")
    run("login", "--server", "secure", "--user", "alice", "--password-stdin", given="s3cret\n")
    run("project", "new", "Vault", "--server", "secure")
    run("logout", "--server", "secure")
    return "Vault"


def test_log_on_takes_the_password_from_a_callable_or_the_prompt(vault, monkeypatch):
    with qk.Integrator() as qi:
        with pytest.raises(qk.AccessDenied) as refused:
            list(qi.node(r"\Workspace\Vault").children())
        assert refused.value.code == 0x800704DD
        asked = []
        with pytest.raises(qk.AccessDenied) as refused:
            qi.log_on(vault, "alice", password=lambda: asked.append("callable") or "wrong")
        assert refused.value.code == 0x8007052E
        monkeypatch.setattr("getpass.getpass", lambda prompt: asked.append(prompt) or "s3cret")
        project = qi.log_on(vault, "alice")
        assert asked == ["callable", "password for Vault: "]
        assert project.connected and project.user == "alice"
        assert [child.name for child in project.children()] == ["System"]


def test_a_password_is_never_an_argument(qi):
    with pytest.raises(TypeError):
        qi.log_on("Art", "alice", "", "s3cret")
    with pytest.raises(TypeError):
        qi.log_on("Art", password=lambda: 1234)

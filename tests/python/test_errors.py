"""Failures are exceptions with the library's code and text."""
import pytest

import qelkorvane as qk


@pytest.fixture
def art(client_root, tmp_path):
    source = tmp_path / "a.txt"
    source.write_text("one\n")
    with qk.Integrator() as qi:
        project = qi.new_project("Art")
        project.import_file(str(source))
        yield qi


@pytest.mark.parametrize("call, kind, code", [
    (lambda qi: qi.node(r"\Workspace\Art\nothing.txt"), qk.NotFound, 0x1000003A),
    (lambda qi: qi.node(r"\Workspace\Art") / "nothing.txt", qk.NotFound, 0x1000003A),
    (lambda qi: qi.node_at("/nowhere/a.txt"), qk.NotFound, 0x1000003A),
    (lambda qi: qi.node(r"\Workspace\Art\a.txt").check_in(), qk.Error, 0x8007009E),
    (lambda qi: qi.node(r"\Workspace\Art\a.txt").undo_check_out(), qk.Error, 0x8007009E),
    (lambda qi: qi.new_project("Art"), qk.Error, 0x800700B7),
    (lambda qi: qi.load_project("Nowhere"), qk.Error, None),
    (lambda qi: qi.node(r"\Workspace\Art").versions(), qk.Error, 0x10000FA2),
])
def test_each_failure_raises_with_its_code(art, call, kind, code):
    with pytest.raises(kind) as raised:
        call(art)
    assert isinstance(raised.value, qk.Error)
    if code is not None:
        assert raised.value.code == code
    assert raised.value.text and raised.value.text in str(raised.value)
    assert f"0x{raised.value.code:08X}" in str(raised.value)


def test_the_subclasses_are_errors():
    for kind in (qk.NotFound, qk.CheckedOutByAnother, qk.StaleCopy, qk.AccessDenied):
        assert issubclass(kind, qk.Error)


def test_a_text_with_a_nul_is_refused_before_the_library_cuts_it(art):
    with pytest.raises(ValueError):
        art.node("\\Workspace\\Art\\a.txt\0.bak")


def test_a_node_of_a_stopped_integrator_raises(art):
    node = art.node(r"\Workspace\Art\a.txt")
    art.stop()
    with pytest.raises(qk.Error) as raised:
        node.name
    assert raised.value.code == 0x10000008

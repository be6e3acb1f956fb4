"""The type stubs name what the module has, so editors complete real names."""
import ast
import os

import qelkorvane as qk


def stub_names():
    """{class: {member names}} of qelkorvane.pyi beside the module."""
    path = os.path.join(os.path.dirname(qk.__file__), "qelkorvane.pyi")
    with open(path, encoding="utf-8") as stub:
        tree = ast.parse(stub.read())
    return {
        node.name: {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
        for node in tree.body if isinstance(node, ast.ClassDef)
    }


# The special members a script uses; pybind11 adds others to every class.
DUNDERS = {"__enter__", "__exit__", "__iter__", "__truediv__", "__getitem__", "__setitem__"}


def module_names():
    """{class: {public member names}} of the module (none for the exceptions)."""
    classes = {name: getattr(qk, name) for name in dir(qk) if isinstance(getattr(qk, name), type)}
    return {
        name: set() if issubclass(kind, BaseException) else
        {member for member in vars(kind) if not member.startswith("_") or member in DUNDERS}
        for name, kind in classes.items()
    }


def test_every_class_and_member_is_in_the_stubs():
    stubs = stub_names()
    for name, members in module_names().items():
        assert name in stubs, f"{name} is not in the stubs"
        assert members <= stubs[name], f"{name}: {sorted(members - stubs[name])} not in the stubs"


def test_the_stubs_name_nothing_the_module_lacks():
    for name, members in stub_names().items():
        kind = getattr(qk, name)
        assert all(hasattr(kind, member) for member in members), name

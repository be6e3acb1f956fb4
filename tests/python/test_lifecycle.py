"""Starting and stopping the integrator many times in one interpreter."""
import os
import time

import pytest

import qelkorvane as qk


def resources():
    """Open files, threads and memory mappings of this process."""
    with open("/proc/self/maps") as maps:
        mappings = len(maps.readlines())
    return len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task")), mappings


def service_loaded():
    with open("/proc/self/maps") as maps:
        return "libqelservice" in maps.read()


def test_a_thousand_cycles_leave_nothing_behind(client_root, tmp_path):
    (tmp_path / "a.txt").write_text("a")
    with qk.Integrator() as qi:
        qi.new_project("Art").import_file(str(tmp_path / "a.txt"))
        assert service_loaded()
    # Stopped, the service is unloaded with all it held.
    assert not service_loaded()
    before = resources()
    for _ in range(1000):
        with qk.Integrator() as qi:
            pass
    # Each start runs the client's update program without waiting for it;
    # the thread that reaps the last one goes when that program has ended.
    # Files and threads come back exactly; mappings within a few, since a
    # library loaded once on a first use (and never unloaded) is no leak,
    # while anything a start kept would show a thousand times over.
    def settled():
        fds, threads, mappings = resources()
        return fds == before[0] and threads == before[1] and mappings <= before[2] + 8

    deadline = time.monotonic() + 10
    while not settled() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert settled(), (resources(), before)
    assert not service_loaded()
    with qk.Integrator() as qi:
        assert [v.number for v in qi.node(r"\Workspace\Art\a.txt").versions()] == [1]


def test_one_integrator_at_a_time(client_root):
    first = qk.Integrator()
    first.start()
    try:
        with pytest.raises(qk.Error) as raised:
            qk.Integrator().start()
        assert raised.value.code == 0x10000007
    finally:
        first.stop()
    first.stop()
    assert not first.started

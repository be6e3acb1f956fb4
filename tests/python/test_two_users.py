"""Two users, two client roots, one server root: nobody's work vanishes."""
import pytest


@pytest.fixture
def shared_file(users, tmp_path):
    """alice's project Art with a.txt at version 1; bob has it loaded with a copy."""
    alice, bob = users
    source = tmp_path / "a.txt"
    source.write_text("one\n")
    alice.run(f"""
        art = qi.new_project("Art")
        art.import_file({str(source)!r}, comment="first")
    """)
    bob.run("""
        art = qi.load_project("Art")
        assert (art / "a.txt").get_latest()
    """)
    return alice, bob


def test_a_check_in_reaches_the_other_user(shared_file):
    alice, bob = shared_file
    alice.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        f.check_out("edit")
        assert f.checked_out and f.checked_out_by == ["alice"]
        with open(f.working_path, "w") as copy:
            copy.write("two\\n")
        assert f.check_in("second")
        assert not f.checked_out
    """)
    assert bob.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        assert f.get_latest()
        print(open(f.working_path).read().strip(), [(v.number, v.creator, v.comment) for v in f.versions()])
    """) == "two [(1, 'alice', 'first'), (2, 'alice', 'second')]"


def test_a_check_out_is_refused_while_the_other_holds_it(shared_file):
    alice, bob = shared_file
    alice.run('qi.node(r"\\Workspace\\Art\\a.txt").check_out()')
    assert bob.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        try:
            f.check_out()
        except qk.CheckedOutByAnother as refusal:
            print(hex(refusal.code), f.checked_out_by)
    """) == "0x80070020 ['alice']"


def test_a_stale_copy_is_refused_and_kept(shared_file):
    alice, bob = shared_file
    # bob edits his copy of version 1 while alice checks in version 2.
    bob.run("""
        import os
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        os.chmod(f.working_path, 0o644)
        with open(f.working_path, "w") as copy:
            copy.write("bob's\\n")
    """)
    alice.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        f.check_out()
        with open(f.working_path, "w") as copy:
            copy.write("alice's\\n")
        f.check_in("alice's")
    """)
    assert bob.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        f.check_out()
        try:
            f.check_in("bob's")
        except qk.StaleCopy as refusal:
            print(hex(refusal.code))
        # Nothing is lost: his copy and his check-out stay, alice's version is the latest.
        print(open(f.working_path).read().strip(), f.checked_out_by, [v.creator for v in f.versions()])
        assert not f.get_latest()
        assert f.get_latest(overwrite=True)
        print(open(f.working_path).read().strip())
    """).splitlines() == ["0x8007139f", "bob's ['bob'] ['alice', 'alice']", "alice's"]


def test_labels_are_seen_by_both(shared_file):
    alice, bob = shared_file
    # A project's label labels its files too.
    alice.run("""
        qi.node(r"\\Workspace\\Art\\a.txt").add_label("approved", "by the lead")
        qi.node(r"\\Workspace\\Art").add_label("milestone", "first cut")
    """)
    assert bob.run("""
        f = qi.node(r"\\Workspace\\Art\\a.txt")
        print([(l.name, l.comment, l.creator) for l in f.labels()])
        print([(l.name, l.comment) for l in qi.node(r"\\Workspace\\Art").labels()])
    """).splitlines() == ["[('approved', 'by the lead', 'alice'), ('milestone', 'first cut', 'alice')]",
                          "[('approved', 'by the lead'), ('milestone', 'first cut')]"]

import pathlib, tempfile
import qelkorvane as qk

with qk.Integrator() as qi, tempfile.TemporaryDirectory() as scratch:
    source = pathlib.Path(scratch, "hero.txt")
    source.write_text("first draft\n")
    hero = qi.new_project("Art").import_file(str(source), comment="first draft")
    hero.check_out()
    pathlib.Path(hero.working_path).write_text("second draft\n")
    hero.check_in("second draft")
    for version in hero.versions():
        print(hero, version.number, version.comment)

#!/usr/bin/python3
"""The program as a screen reader reads it, through AT-SPI.

Run under an X server and a private session bus (xvfb-run, then
dbus-run-session); starts the real program twice in a fresh home:

  reader_tree.py PROGRAM

1. First start: the account wizard; every field of each page it shows on
   the way to the account details has a name (or a label it is labelled by).
2. A list opened from the command line: its grid is a table with the
   list's columns and rows, the cells read the list's values, F6 reaches the
   grid with a current cell, Down moves the focused cell and the reader
   hears of it; the Summary and Users pages' fields have names.

Every wait is on a condition with a deadline; nothing sleeps a fixed time.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DEADLINE = 60.0  # seconds for any one condition, generous on a loaded machine

COLUMNS = [("string", None, "Item"), ("int", None, "Count"), ("int", "checkbox", "Done")]
ROWS = [("tent", "2", "1"), ("stove", "1", ""), ("lamp", "3", "1"), ("rope", "12", "")]
# What a reader says for a cell: the text, a check box in words.
SAID = [(item, count, "checked" if done else "not checked") for item, count, done in ROWS]

FIELD_ROLES = {
    Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY, Atspi.Role.COMBO_BOX,
    Atspi.Role.SPIN_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON, Atspi.Role.LIST,
}

failures = []
events = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def wait_for(what, fn, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = fn()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("gave up waiting for " + what)
        # A short pause between polls keeps the bus free; the deadline rules.
        GLib.usleep(20000)


def children(acc):
    try:
        n = acc.get_child_count()
    except GLib.Error:
        return []
    out = []
    for i in range(n):
        try:
            c = acc.get_child_at_index(i)
        except GLib.Error:
            c = None
        if c is not None:
            out.append(c)
    return out


def walk(acc, prune_tables=True):
    """Every object under acc, a table's cells left out (they are many)."""
    stack = [acc]
    while stack:
        a = stack.pop()
        yield a
        try:
            if prune_tables and a.get_role() == Atspi.Role.TABLE:
                continue
        except GLib.Error:
            continue
        stack.extend(reversed(children(a)))


def states(acc):
    try:
        return acc.get_state_set()
    except GLib.Error:
        return Atspi.StateSet.new([])


def showing(acc):
    s = states(acc)
    return s.contains(Atspi.StateType.SHOWING) and s.contains(Atspi.StateType.VISIBLE)


def name_of(acc):
    try:
        acc.clear_cache()
        return acc.get_name() or ""
    except GLib.Error:
        return ""


def labelled(acc):
    try:
        for rel in acc.get_relation_set():
            if rel.get_relation_type() == Atspi.RelationType.LABELLED_BY and rel.get_n_targets():
                return name_of(rel.get_target(0))
    except GLib.Error:
        pass
    return ""


def find(root, pred):
    for a in walk(root):
        try:
            if pred(a):
                return a
        except GLib.Error:
            continue
    return None


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for a in children(desktop):
        try:
            if a.get_process_id() == pid:
                a.set_cache_mask(Atspi.Cache.NONE)
                return a
        except GLib.Error:
            continue
    return None


def check_field_names(root, where):
    """Every shown field under root has a name or a label; returns their count."""
    count = 0
    for a in walk(root):
        try:
            role = a.get_role()
        except GLib.Error:
            continue
        if role not in FIELD_ROLES or not showing(a):
            continue
        count += 1
        if not name_of(a) and not labelled(a):
            fail("%s: a %s without a name" % (where, a.get_role_name()))
    return count


class Program:
    def __init__(self, exe, home, args):
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "XDG_DOCUMENTS_DIR": os.path.join(home, "Documents"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        self.proc = subprocess.Popen([exe] + args, env=env)
        self.app = wait_for("the program on the accessibility bus", lambda: app_of(self.proc.pid))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def make_home(root, name):
    home = os.path.join(root, name)
    for sub in ("config", "data", "runtime", "Documents", "cache"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    return home


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), check=True, capture_output=True,
                          text=True, timeout=DEADLINE).stdout


def focus_window_of(pid, title):
    def window():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                              "--name", title], capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    wid = wait_for("the window " + title, window)
    xdotool("windowfocus", "--sync", wid)
    return wid


def press(key):
    xdotool("key", "--clearmodifiers", key)


def do_action(acc, names):
    act = acc.get_action_iface()
    for i in range(act.get_n_actions()):
        if act.get_action_name(i) in names:
            return act.do_action(i)
    return act.do_action(0)


def wizard(exe, root):
    p = Program(exe, make_home(root, "wizard"), [])
    try:
        sheet = wait_for("the account wizard", lambda: find(
            p.app, lambda a: a.get_role() == Atspi.Role.RADIO_BUTTON and showing(a)
            and name_of(a).startswith("Yes, I have already signed up")))
        check_field_names(p.app, "wizard, first page")
        nexts = 0
        while find(p.app, lambda a: a.get_role() == Atspi.Role.PASSWORD_TEXT and showing(a)) is None:
            if nexts == 4:
                fail("wizard: no account details page after four Next")
                return
            nxt = wait_for("an enabled Next", lambda: find(
                p.app, lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and showing(a)
                and name_of(a).startswith("Next") and states(a).contains(Atspi.StateType.ENABLED)))
            before = nexts
            do_action(nxt, ("Press", "press", "click"))
            nexts += 1
            check_field_names(p.app, "wizard, page %d" % nexts)
            del before
        if check_field_names(p.app, "wizard, account details") < 3:
            fail("wizard: the account details page shows fewer than three fields")
        names = sorted(name_of(a) or labelled(a) for a in walk(p.app)
                       if a.get_role() in (Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT) and showing(a))
        print("wizard fields: %r" % names, flush=True)
        del sheet
    finally:
        p.stop()


def list_xml():
    cols = "".join('<col id="C%d" type="%s"%s>%s</col>\n' % (
        i + 1, t, ' viewer="%s"' % v if v else "", c) for i, (t, v, c) in enumerate(COLUMNS))
    vals = "".join('<val id="R%dC%d">%s</val>\n' % (r + 1, c + 1, text)
                   for r, row in enumerate(ROWS) for c, text in enumerate(row) if text)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<list id="L7" accountid="1" serverid="M1" '
            'created="2006-06-01T10:00:00" posted="2006-06-01T10:00:00" ackseq="1">\n<history>\n'
            '<update seq="S1" time="2006-06-01T12:00:00" user="me@example.com">\n'
            '<title>Camping</title>\n' + cols + vals + "</update>\n</history>\n</list>\n")


def on_event(event):
    try:
        events.append((event.type, event.detail1, event.source.get_role(),
                       name_of(event.source)))
    except GLib.Error:
        pass


def cell_text(table, r, c):
    cell = table.get_accessible_at(r, c)
    return name_of(cell) if cell is not None else None


def list_window(exe, root):
    home = make_home(root, "list")
    conf = os.path.join(home, "config", "ZEK Software")
    os.makedirs(conf, mode=0o700)
    with open(os.path.join(conf, "Quarnel.conf"), "w") as f:
        f.write("[Settings]\nAcctWizStartup=0\nVersionCheckAuto=0\n")
    path = os.path.join(home, "Documents", "Camping.qns")
    with open(path, "w") as f:
        f.write(list_xml())
    p = Program(exe, home, [path])
    try:
        grid = wait_for("the list's grid as a table", lambda: find(
            p.app, lambda a: a.get_role() == Atspi.Role.TABLE and showing(a)))
        table = grid.get_table_iface()
        if table is None:
            fail("grid: no Table interface")
            return
        captions = [c for _, _, c in COLUMNS]
        wait_for("the list's rows in the table", lambda: table.get_n_rows() >= len(ROWS))
        # The list's columns, after the grid's own line numbers ("#").
        heads = [table.get_column_description(c) for c in range(table.get_n_columns())]
        if heads != ["#"] + captions:
            fail("grid: column headers %r, expected %r" % (heads, ["#"] + captions))
            return
        for c, caption in enumerate(heads):
            header = table.get_column_header(c)
            if header is None or name_of(header) != caption:
                fail("grid: column %d's header object does not read %r" % (c, caption))
        seen = [tuple(cell_text(table, r, c) for c in range(1, len(heads))) for r in range(len(ROWS))]
        if seen != SAID:
            fail("grid: cells read %r, expected %r" % (seen, SAID))
        numbers = [cell_text(table, r, 0) for r in range(len(ROWS))]
        if numbers != [str(r + 1) for r in range(len(ROWS))]:
            fail("grid: the line numbers read %r" % numbers)
        for r in range(len(ROWS), table.get_n_rows()):
            extra = [cell_text(table, r, c) for c in range(1, len(heads))]
            if any(extra):
                fail("grid: line %d beyond the rows reads %r" % (r, extra))

        frame = wait_for("the list window", lambda: find(
            p.app, lambda a: a.get_role() == Atspi.Role.FRAME and "Camping" in name_of(a)))
        check_field_names(frame, "Summary page")
        # Tool buttons describe themselves in words, never in markup.
        described = 0
        for a in walk(frame):
            if a.get_role() != Atspi.Role.PUSH_BUTTON or not showing(a):
                continue
            text = a.get_description() or ""
            described += bool(text)
            if "<" in text or "&lt;" in text:
                fail("tool button %r: its description is markup: %r" % (name_of(a), text))
        if described == 0:
            fail("list window: no button has a description")
        summary = [name_of(a) for a in walk(frame)
                   if a.get_role() == Atspi.Role.TEXT and showing(a)]
        for want in ("Title", "Description"):
            if want not in summary:
                fail("Summary page: no field named %r among %r" % (want, summary))

        listener = Atspi.EventListener.new(on_event)
        for kind in ("object:state-changed:focused", "focus:", "object:selection-changed",
                     "object:active-descendant-changed"):
            listener.register(kind)

        focus_window_of(p.proc.pid, "Camping")

        def focused_cell():
            for r in range(min(table.get_n_rows(), len(ROWS))):
                for c in range(table.get_n_columns()):
                    cell = table.get_accessible_at(r, c)
                    if cell is not None and states(cell).contains(Atspi.StateType.FOCUSED):
                        return (r, c)
            return None

        press("F6")
        try:
            start = wait_for("a current cell once F6 gives the grid the keys", focused_cell)
        except TimeoutError as e:
            fail(str(e))
            start = None
        if start is not None:
            if start != (0, 1):
                fail("grid: F6 made cell %r current, expected the first line's Item" % (start,))
            del events[:]
            press("Down")
            want = (start[0] + 1, start[1])
            try:
                wait_for("the focus on the next line", lambda: focused_cell() == want)
            except TimeoutError as e:
                fail(str(e))
            said = cell_text(table, want[0], want[1])
            try:
                wait_for("the reader told of the focused cell %r" % said, lambda: any(
                    t in ("object:state-changed:focused", "focus:") and role == Atspi.Role.TABLE_CELL
                    and name == said for t, _, role, name in events))
            except TimeoutError as e:
                fail("%s; heard %r" % (e, events))

        # The Users page by keys alone: Ctrl+PgDn from the grid.
        press("ctrl+Next")
        try:
            wait_for("the Users page", lambda: find(
                frame, lambda a: a.get_role() == Atspi.Role.TEXT and showing(a)
                and name_of(a).startswith("Managers")))
        except TimeoutError as e:
            fail(str(e))
        users = [name_of(a) for a in walk(frame) if a.get_role() == Atspi.Role.TEXT and showing(a)]
        print("Users page fields: %r" % users, flush=True)
        check_field_names(frame, "Users page")
        listener.deregister("object:state-changed:focused")
    finally:
        p.stop()


def main():
    exe = os.path.abspath(sys.argv[1])
    Atspi.init()
    root = tempfile.mkdtemp(prefix="qn-reader-")
    try:
        for step in (wizard, list_window):
            try:
                step(exe, root)
            except TimeoutError as e:
                fail("%s: %s" % (step.__name__, e))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures), flush=True)
        return 1
    print("the reader's tree is whole", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

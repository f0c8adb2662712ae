#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What a screen reader hears: the window's accessibility tree read over AT-SPI.

Run under dbus-run-session (a session bus of its own, on which the AT-SPI bus starts); the
window runs on an Xvfb display of its own (-displayfd), so that runs in parallel never meet.
Usage: atspi_tree_test.py QUELLMARK_PROGRAM BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile
import time

# pyatspi is imported once the display runs: the registry that types keys (XTest) must start
# with it in its environment.
pyatspi = None

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what, flush=True)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb ended before it named its display")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def wait_for(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    return None


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except Exception:  # an application that went away while listed
            continue
    return None


def walk(node, depth=0):
    """Every node below `node`, the lists of combo boxes and tables left out past their own
    node (their items are the list's, not the page's)."""
    if node is None or depth > 40:
        return
    yield node
    if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
        return
    for index in range(node.childCount):
        yield from walk(node.getChildAtIndex(index), depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def focusable(node):
    return node.getState().contains(pyatspi.STATE_FOCUSABLE)


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for index in range(relation.getNTargets()):
                names.append(relation.getTarget(index).name)
    return names


# Per language: the names a screen reader must hear, by page (the tab's index).
EXPECTED = {
    "1": {
        "pages": ["Home", "Settings", "Tags", "Update", "Tag list"],
        "language": "Language",
        "power": "RF power",
        "sensitivity": "Sensitivity",
        "light": "Not connected",
        "count": "Tag read count",
        "model": "Module model:",
    },
    "0": {
        "pages": ["首頁", "設定", "標籤", "更新", None],
        "language": "語言",
        "power": "射頻功率",
        "sensitivity": "靈敏度",
        "light": "未連線",
        "count": "標籤讀取計數",
        "model": "模組型號:",
    },
}


def walk_pages(application, tabs, expected, what):
    """Shows each page by its tab's action and checks the names of what it shows; returns every
    node shown on any page."""
    everything = []
    for page, tab in enumerate(tabs):
        want = expected["pages"][page]
        if want is not None:
            check(tab.name == want, "%s: tab %d is %r" % (what, page, tab.name))
        tab.queryAction().doAction(0)
        # The page in front is the one whose contents show.
        wait_for(lambda: tab.getState().contains(pyatspi.STATE_SELECTED) or
                 tab.getState().contains(pyatspi.STATE_FOCUSED), 2.0)
        time.sleep(0.3)
        names = {}
        for node in walk(application):
            if not showing(node):
                continue
            everything.append(node)
            if not focusable(node):
                continue
            parent = node.parent
            # A combo box's text box and list speak for the box; Qt names the tab strip by the
            # tab in front.
            if (parent is not None and parent.getRole() == pyatspi.ROLE_COMBO_BOX) or \
                    node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST:
                continue
            where = "%s, page %d, %s" % (what, page, node.getRoleName())
            check(node.name.strip() != "", where + ": no name")
            check(node.name not in names,
                  where + ": the name %r is also a %s's" % (node.name, names.get(node.name)))
            names[node.name] = node.getRoleName()
    return everything


# X keycodes of Xvfb's default keymap.
CONTROL_L, SHIFT_L, KEY_E = 37, 50, 26


def press_reveal_keys():
    registry = pyatspi.Registry
    for code in (CONTROL_L, SHIFT_L):
        registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
    registry.generateKeyboardEvent(KEY_E, None, pyatspi.KEY_PRESSRELEASE)
    for code in (SHIFT_L, CONTROL_L):
        registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)


def check_language(program, build_dir, display, language):
    expected = EXPECTED[language]
    config = tempfile.mkdtemp(prefix="quellmark-atspi-")
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                       XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config)
    window = subprocess.Popen([program, "--lang", language], cwd=build_dir, env=environment)
    try:
        application = wait_for(lambda: find_application(window.pid))
        check(application is not None, "language %s: the window is not on the AT-SPI bus" % language)
        if application is None:
            return
        frame = wait_for(lambda: next(
            (n for n in walk(application) if n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST), None))
        check(frame is not None, "language %s: no page tab list" % language)
        if frame is None:
            return
        tabs = [frame.getChildAtIndex(k) for k in range(frame.childCount)]
        tabs = [tab for tab in tabs if tab.getRole() == pyatspi.ROLE_PAGE_TAB]
        check(len(tabs) == 5, "language %s: %d tabs" % (language, len(tabs)))
        everything = walk_pages(application, tabs, expected, "language %s" % language)
        check(not any(n.name == "Match Value" for n in everything),
              "language %s: the engineering controls show before they are asked for" % language)
        # From the home page, where the keyboard is after the start.
        tabs[0].queryAction().doAction(0)
        time.sleep(0.3)
        press_reveal_keys()
        check(wait_for(lambda: any(n.name == "Match Value" and showing(n) for n in
                                   walk(application)), 5.0),
              "language %s: Ctrl+Shift+E did not show the engineering controls" % language)
        everything = walk_pages(application, tabs, expected,
                                "language %s with the engineering controls" % language)

        def named(role, name):
            return [n for n in everything if n.getRole() == role and n.name == name]

        language_box = named(pyatspi.ROLE_COMBO_BOX, expected["language"])
        check(len(language_box) == 1, "language %s: no combo box named %r" % (
            language, expected["language"]))
        for name, value in ((expected["power"], 30), (expected["sensitivity"], -85)):
            bars = named(pyatspi.ROLE_SLIDER, name)
            check(len(bars) == 1, "language %s: no slider named %r" % (language, name))
            if bars:
                check(value_of(bars[0]) == value, "language %s: %s is %r, not %r" % (
                    language, name, value_of(bars[0]), value))
                check(any(label.startswith(name) for label in labelled_by(bars[0])),
                      "language %s: %s is not labelled by its label" % (language, name))
        check(len(named(pyatspi.ROLE_LABEL, expected["light"])) +
              len(named(pyatspi.ROLE_IMAGE, expected["light"])) == 1,
              "language %s: the link light is not named %r" % (language, expected["light"]))
        counts = [n for n in everything if n.name.startswith(expected["count"]) and
                  n.getRole() == pyatspi.ROLE_LABEL and not n.name.endswith(":")]
        check(len(counts) == 1, "language %s: no tag count named %r" % (language, expected["count"]))
        model_values = [n for n in everything if expected["model"] in labelled_by(n)]
        check(len(model_values) == 1,
              "language %s: the model's value is not labelled by %r" % (language, expected["model"]))
        for box in (n for n in everything if n.getRole() == pyatspi.ROLE_COMBO_BOX):
            check(box.name.strip() != "" and box.name != "256KHz" and box.name != "English",
                  "language %s: a combo box is named by its value %r" % (language, box.name))
    finally:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()


def main():
    global pyatspi
    program, build_dir = sys.argv[1], sys.argv[2]
    xvfb, display = start_xvfb()
    try:
        os.environ["DISPLAY"] = display
        subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + display], check=True)
        import pyatspi as atspi
        pyatspi = atspi
        for language in ("1", "0"):
            check_language(program, build_dir, display, language)
    finally:
        xvfb.terminate()
        xvfb.wait(10)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    print("accessibility tree: every page in English and language 0 as a screen reader hears it")
    return 0


if __name__ == "__main__":
    sys.exit(main())

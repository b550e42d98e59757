#!/usr/bin/python3
"""Headless Chromium for the kiosk page's tests, driven through its standard input: one JSON
command a line, one JSON answer a line ({"ok": true, "value": ...} or {"ok": false,
"error": ...}). Every wait is bounded, so a fault fails the test instead of hanging it.

  {"open": URL, "size": [W, H]}       load the page in a window of that many CSS pixels
  {"size": [W, H]}                    resize the window
  {"keys": TEXT, "gap": MS}           type TEXT key by key, as a keyboard-wedge scanner does
                                      ("\\n" is Enter, "\\t" Tab, "\\u001b" Escape), or with
                                      MS milliseconds between keys, as a person does
  {"stays": NAME, "for": S}           the page shows that screen now and for S seconds on
  {"click": CSS}                      click the element
  {"screen": NAME, "within": S}       wait until the page shows that screen
  {"text": CSS}                       the element's shown text
  {"lines": CSS}                      the element's text as it is laid out: one string a line
  {"measure": CSS}                    where the element's text lies against the screen: its
                                      box, its digits' ink height and the viewport (CSS pixels)
  {"shot": PATH}                      a PNG of the window
  {"clock": true}                     milliseconds since the page's navigation started
  {"voice": LANG}                     pages loaded from now on find one speech voice of that
                                      language, which only writes down what it is told to say
  {"script": JS}                      the value of JS run in the page
  {"quit": true}
"""
import json
import shutil
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

KEYS = {"\n": Keys.ENTER, "\t": Keys.TAB, "\x1b": Keys.ESCAPE}

# Headless Chromium has no voices: this one keeps what the page asks it to say in
# window.spoken, with the language of the voice it was asked to use.
FAKE_VOICE = """
(function () {
  var voice = {lang: %s, name: "test", voiceURI: "test", localService: true, default: true};
  window.spoken = [];
  Object.defineProperty(window, "speechSynthesis", {configurable: true, value: {
    getVoices: function () { return [voice]; },
    cancel: function () {},
    speak: function (utterance) { window.spoken.push(utterance.lang + ": " + utterance.text); }
  }});
  window.SpeechSynthesisUtterance = function (text) { this.text = text; };
}());
"""


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                     "--hide-scrollbars", "--force-device-scale-factor=1", "--lang=pt-BR"):
        options.add_argument(argument)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(20)
    return driver


def resize(driver, size):
    # The window's outer size differs from the page's by the browser's frame, if any.
    driver.set_window_size(size[0], size[1])
    inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
    driver.set_window_size(2 * size[0] - inner[0], 2 * size[1] - inner[1])


def wait_screen(driver, name, within):
    deadline = time.monotonic() + within
    shown = None
    while time.monotonic() < deadline:
        shown = driver.execute_script("return document.body.dataset.screen")
        if shown == name:
            return shown
        time.sleep(0.05)
    raise TimeoutError("the page shows %r, not %r, after %s s" % (shown, name, within))


# Words grouped by the line each is laid out on.
LINES = """
var element = document.querySelector(arguments[0]);
var text = element.firstChild, words = [], at = 0, lines = [], top = null;
text.data.split(" ").forEach(function (word) {
  var range = document.createRange();
  range.setStart(text, at);
  range.setEnd(text, at + word.length);
  at += word.length + 1;
  var y = Math.round(range.getBoundingClientRect().top);
  if (top === null || Math.abs(y - top) > 2) { lines.push(word); top = y; } else { lines[lines.length - 1] += " " + word; }
});
return lines;
"""

# The element's box and the height its digits are drawn with (ascent and descent of their
# ink, as the canvas measures them in the element's own font), against the window.
MEASURE = """
var element = document.querySelector(arguments[0]);
var style = getComputedStyle(element);
var context = document.createElement("canvas").getContext("2d");
context.font = style.fontWeight + " " + style.fontSize + " " + style.fontFamily;
var ink = context.measureText(element.textContent.replace(/[^0-9]/g, ""));
var box = element.getBoundingClientRect();
return {left: box.left, right: box.right, top: box.top, bottom: box.bottom,
        digits: ink.actualBoundingBoxAscent + ink.actualBoundingBoxDescent,
        width: window.innerWidth, height: window.innerHeight,
        footer: document.querySelector("footer").getBoundingClientRect().top};
"""


def stays(driver, name, during):
    deadline = time.monotonic() + during
    while True:
        shown = driver.execute_script("return document.body.dataset.screen")
        if shown != name:
            raise TimeoutError("the page shows %r, not %r" % (shown, name))
        if time.monotonic() >= deadline:
            return shown
        time.sleep(0.05)


def run(driver, command):
    if "open" in command:
        resize(driver, command.get("size", [800, 1280]))
        driver.get(command["open"])
        return driver.current_url
    if "size" in command:
        resize(driver, command["size"])
        return driver.execute_script("return [window.innerWidth, window.innerHeight]")
    if "keys" in command:
        actions = ActionChains(driver)
        gap = float(command.get("gap", 0)) / 1000
        for index, key in enumerate(command["keys"]):
            if gap and index:
                actions.pause(gap)
            actions.send_keys(KEYS.get(key, key))
        actions.perform()
        return True
    if "click" in command:
        driver.find_element(By.CSS_SELECTOR, command["click"]).click()
        return True
    if "screen" in command:
        return wait_screen(driver, command["screen"], float(command.get("within", 10)))
    if "stays" in command:
        return stays(driver, command["stays"], float(command.get("for", 1)))
    if "lines" in command:
        return driver.execute_script(LINES, command["lines"])
    if "measure" in command:
        return driver.execute_script(MEASURE, command["measure"])
    if "text" in command:
        return driver.find_element(By.CSS_SELECTOR, command["text"]).text
    if "shot" in command:
        return driver.save_screenshot(command["shot"])
    if "clock" in command:
        return driver.execute_script("return performance.now()")
    if "voice" in command:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_VOICE % json.dumps(command["voice"])})
        return True
    if "script" in command:
        return driver.execute_script(command["script"])
    raise ValueError("unknown command %r" % command)


def main():
    driver = browser()
    print(json.dumps({"ok": True, "value": "ready"}), flush=True)
    try:
        for line in sys.stdin:
            command = json.loads(line)
            if command.get("quit"):
                break
            try:
                answer = {"ok": True, "value": run(driver, command)}
            except (WebDriverException, TimeoutError, ValueError) as error:
                answer = {"ok": False, "error": str(error).strip().splitlines()[0]}
            print(json.dumps(answer), flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()

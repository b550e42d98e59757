#!/usr/bin/python3
"""Time to first answer: headless Chromium opens the kiosk page, waits for its idle screen,
types a barcode and Enter, and waits for the price; against termsim asking the same barcode
over the WebSocket and over TCP (a whole process each, connection and handshake included).
Five rounds each, medians in milliseconds.
  kiosk_first_answer.py WEB_PORT TERMSIM TCP_PORT"""
import shutil
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

web_port, termsim, tcp_port = sys.argv[1], sys.argv[2], sys.argv[3]
options = Options()
options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=800,1280"):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=options)


def until(screen):
    while driver.execute_script("return document.body.dataset.screen") != screen:
        time.sleep(0.002)
    return driver.execute_script("return performance.now()")


loaded, answered = [], []
for _ in range(5):
    driver.get("about:blank")
    driver.get("http://127.0.0.1:%s/" % web_port)
    idle = until("idle")
    ActionChains(driver).send_keys("789\n").perform()
    answer = until("answer")
    loaded.append(idle)
    answered.append(answer)
driver.quit()


def process(*args):
    times = []
    for _ in range(5):
        start = time.monotonic()
        subprocess.run([termsim, "query", *args, "789"], check=True, stdout=subprocess.DEVNULL)
        times.append((time.monotonic() - start) * 1000)
    return statistics.median(times)


web = process("--web", "--port", web_port)
tcp = process("--port", tcp_port)
page = statistics.median(answered)
print("browser: page connected after %.0f ms, first answer after %.0f ms (navigation to price shown)"
      % (statistics.median(loaded), page))
print("termsim query --web: %.0f ms; termsim query (TCP): %.0f ms" % (web, tcp))
print("browser/termsim --web: %.2fx; termsim --web/TCP: %.2fx" % (page / web, web / tcp))

#!/usr/bin/env python3
"""The access tab in headless Chromium against the real server: a gerente adds an operador and
makes an API token, which is shown once and answers the API until it is revoked from the page;
the operador signs in and sees no access tab, and the API refuses the operador's session (403).
Screenshots of the tab at a phone's and a PC's size go to the folder given as the third argument.
   console_acesso_browser.py SERVER DATA-FOLDER SCREENSHOT-FOLDER"""
import json
import os
import ssl
import sys
import time
import urllib.error
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_browser import browser, shoot, wait_for_line  # noqa: E402
import console_server  # noqa: E402

PASSWORD = "segredo123"
BIA_PASSWORD = "primeira1"


def sign_in(driver, address, name, password):
    driver.get(address)
    driver.find_element(By.ID, "usuario").send_keys(name)
    driver.find_element(By.ID, "senha").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    WebDriverWait(driver, 10).until(expected_conditions.presence_of_element_located((By.ID, "sair")))


def api_status(address, path, token):
    """The status the API answers `path` with for a bearer `token` (the console's own certificate
    is self-signed, so it is not checked here)."""
    request = urllib.request.Request(address + "api/" + path, headers={"Authorization": "Bearer " + token})
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            json.load(answer)
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def row_texts(driver, table):
    # Read in one go: the tab rebuilds its rows after every change.
    return driver.execute_script(
        f"return Array.from(document.querySelectorAll('#{table} tbody tr')).map((row) => row.innerText);")


def main():
    server, data, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    running, log_path, _ = console_server.start(server, data)
    driver = None
    try:
        line = wait_for_line(log_path, "Console web em ", time.monotonic() + 30)
        port = int(line.split("https://127.0.0.1:", 1)[1].split("/", 1)[0])
        address = f"https://localhost:{port}/"
        driver = browser()
        wait = WebDriverWait(driver, 10)
        sign_in(driver, address, "ana", PASSWORD)
        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#acesso']").click()
        wait.until(lambda d: row_texts(d, "lista-usuarios"))
        assert row_texts(driver, "lista-usuarios")[0].startswith("ana\tgerente"), row_texts(driver, "lista-usuarios")

        driver.find_element(By.ID, "novo-nome").send_keys("bia")
        driver.find_element(By.ID, "nova-senha-usuario").send_keys(BIA_PASSWORD)
        driver.find_element(By.CSS_SELECTOR, "#novo-usuario button").click()
        wait.until(lambda d: any(row.startswith("bia\toperador") for row in row_texts(d, "lista-usuarios")))

        driver.find_element(By.ID, "token-nome").send_keys("erp")
        driver.find_element(By.ID, "token-dias").send_keys("30")
        driver.find_element(By.CSS_SELECTOR, "#novo-token button").click()
        wait.until(expected_conditions.visibility_of_element_located((By.ID, "token-segredo")))
        secret = driver.find_element(By.ID, "token-segredo").text
        assert secret.startswith("cpt_") and len(secret) == 68, secret
        wait.until(lambda d: any(row.startswith("erp\t") for row in row_texts(d, "lista-tokens")))
        shoot(driver, shots, "acesso")
        assert api_status(address, "usuarios", secret) == 200

        # Shown once: the tab shown again no longer holds it, and nothing the API answers does.
        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#conta']").click()
        driver.find_element(By.CSS_SELECTOR, "#abas a[href='#acesso']").click()
        wait.until(lambda d: not d.find_element(By.ID, "token-segredo").is_displayed())
        assert secret not in driver.page_source

        # Clicked after the script returns, so the confirmation it opens does not stop the script.
        driver.execute_script(
            "const row = Array.from(document.querySelectorAll('#lista-tokens tbody tr'))"
            "  .find((r) => r.cells[0].textContent === 'erp');"
            "setTimeout(() => row.querySelector('button').click(), 0);")
        wait.until(expected_conditions.alert_is_present()).accept()
        wait.until(lambda d: not any(row.startswith("erp\t") for row in row_texts(d, "lista-tokens")))
        assert api_status(address, "usuarios", secret) == 401

        driver.find_element(By.ID, "sair").click()
        wait.until(expected_conditions.presence_of_element_located((By.ID, "usuario")))
        sign_in(driver, address, "bia", BIA_PASSWORD)
        assert not driver.find_elements(By.CSS_SELECTOR, "#abas a[href='#acesso']")
        assert not driver.find_elements(By.ID, "acesso")
        status = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/usuarios', {credentials: 'same-origin'}).then((a) => done(a.status));")
        assert status == 403, status

        with open(log_path, encoding="utf-8") as log:
            text = log.read()
        for expected in ("Console web: ana incluiu o usuário bia (operador)", "Console web: ana criou o token erp (até ",
                         "Console web: ana revogou o token erp"):
            assert expected in text, (expected, text)
        assert BIA_PASSWORD not in text and secret not in text
        print("console access browser: 1 passed, 0 failed")
    finally:
        if driver is not None:
            driver.quit()
        console_server.end(running)


if __name__ == "__main__":
    main()

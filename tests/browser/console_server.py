"""The server as the console's browser tests run it: a fresh data folder, the users a test
needs made with the server's own command, every port the system's pick and read back from the
server's log, and the server ended by its own process."""
import os
import re
import shutil
import subprocess
import time

PASSWORD = "segredo123"


def start(server, data, users=(("ana", "gerente"),), password=PASSWORD, **settings):
    """The server on `data` (emptied first), its log (standard output and error) in
    data/server.log; returns the process, the log's path and the environment it runs with."""
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    environment = dict(os.environ, CONSULTA_CONSOLE_PORT="any", TERMLINK_PORT="0", TERMLINK_BIND="127.0.0.1",
                       TERMLINK_WEB_PORT="0", LC_ALL="C.UTF-8")
    environment.update(settings)
    for name, role in users:
        subprocess.run([server, "--data", data, "--add-user", name, "--role", role], input=password + "\n",
                       text=True, check=True, env=environment, capture_output=True, timeout=30)
    log_path = os.path.join(data, "server.log")
    with open(log_path, "w", encoding="utf-8") as log:
        process = subprocess.Popen([server, "--data", data], stdout=log, stderr=subprocess.STDOUT, env=environment)
    return process, log_path, environment


def number_in_log(log_path, pattern, seconds=30):
    """The number the regular expression's one group catches in the log, once it is there."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            found = re.search(pattern, log.read())
        if found:
            return int(found.group(1))
        time.sleep(0.1)
    raise AssertionError(f"no {pattern!r} in {log_path}")


def console_port(log_path):
    return number_in_log(log_path, r"Console web em https://127\.0\.0\.1:(\d+)/")


def terminal_port(log_path):
    return number_in_log(log_path, r"terminals' port (\d+)")


def end(process):
    if process.poll() is None:
        process.terminate()
    process.wait(timeout=30)

"""What the bench scripts that start the service on loopback share: a free port, and waiting
until the service listens on it."""
import socket
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=30):
    """Returns once something listens on the port; ends the script if `process` ends first or
    the time runs out."""
    for _ in range(int(seconds * 100)):
        if process.poll() is not None:
            raise SystemExit(f"{process.args[0]} ended with {process.returncode}")
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.01)
    raise SystemExit("the service did not listen")

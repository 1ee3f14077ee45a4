"""What the test peers share."""
import os
import threading
import time


def end_with_parent():
    """A test peer never outlives the test or script that started it."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()

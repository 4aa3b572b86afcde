"""The Wine tests' waits, stretched as the rest of the suite's are (KESTRIUM_WAIT_SCALE)."""
import os


def budget(seconds):
    """`seconds` times the suite's whole factor, at least 1, and 1 when unset or unreadable."""
    try:
        return seconds * max(int(os.environ.get("KESTRIUM_WAIT_SCALE", "1")), 1)
    except ValueError:
        return seconds

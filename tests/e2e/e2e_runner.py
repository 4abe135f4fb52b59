"""The one runner the end-to-end scripts share: every test_ function of a
script, run in name order, with a line for each and a count at the end."""


def summary(total, failed):
    """Prints the closing count; the script's exit status."""
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


def run_tests(namespace, *args, passed="ok", detail=2000):
    """Runs every function named test_* in namespace (a script's globals())
    with args. A failed assertion counts as a failure and shows the first
    detail characters of its message (all of it when detail is None); any
    other exception ends the run, as a broken script should."""
    tests = [v for k, v in sorted(namespace.items()) if k.startswith("test_") and callable(v)]
    failed = 0
    for test in tests:
        try:
            test(*args)
            print(passed, test.__name__)
        except AssertionError as e:
            failed += 1
            print("FAILED", test.__name__, e if detail is None else str(e)[:detail])
    return summary(len(tests), failed)

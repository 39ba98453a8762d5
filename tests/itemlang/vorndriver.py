"""Runs a driver test of test_vorn.exe under Wine on a folder of cases:
the scripts beside this file write the cases, the driver (a gtest that
skips unless its environment variable names a folder) leaves its results
there, and the scripts check them."""
import os
import subprocess
import sys


def run_driver(exe, gtest_filter, envname, folder):
    """True when test_vorn.exe ran the driver to its end; otherwise its
    output is printed."""
    env = dict(os.environ)
    env[envname] = 'Z:' + folder.replace('/', '\\')
    env.setdefault('WINEDEBUG', '-all')
    run = subprocess.run(['wine', exe, '--gtest_filter=' + gtest_filter], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True)
    if run.returncode != 0:
        sys.stdout.write(run.stdout.decode(errors='replace'))
        print('test_vorn.exe exited %d' % run.returncode)
        return False
    return True

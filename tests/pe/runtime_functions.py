"""The one list of the functions the plug-in looks up at run time, as the
native dumper of actions/runtime_functions.h writes it."""
import json
import subprocess


def read(dumper):
    """[(library, name)] in the list's order."""
    output = subprocess.run([dumper], capture_output=True, text=True, check=True).stdout
    return [(entry["library"], entry["name"]) for entry in json.loads(output)]

"""Inside a simulated host: writes its scenario's secrets to a file, then runs
the scenario's checks and the service tools with the diagnostic log on,
keeping each command's standard output and error in a folder.

    python3 secrets_run_checks.py SECRETS_FILE OUTPUT_DIR

The commands' results are not compared (the scenario test does that): only
what they print and leave behind matters here."""
import json
import os
import subprocess
import sys

scenario_path = os.environ["XCU_SCENARIO"]
secrets_path, out_dir = sys.argv[1:3]
with open(scenario_path) as f:
    scenario = json.load(f)

secrets = []
for index in range(len(scenario.get("nodes", []))):
    account = subprocess.run(
        ["xcucim", "--print-account", "--scenario", scenario_path, "--node", str(index)],
        capture_output=True, text=True, check=True).stdout.split()
    secrets.append((f"node {index} in-band password", account[1]))
settings = scenario.get("host_settings") or {}
fallback = settings.get("fallback_password", "")
text = settings.get("text", "")
for line in text if isinstance(text, list) else text.splitlines():
    key, _, value = line.partition("=")
    if key.strip() == "fallback_password":
        fallback = value.strip()
if fallback:
    secrets.append(("fallback password", fallback))
with open(secrets_path, "w") as f:
    f.writelines(f"{label}\t{value}\n" for label, value in secrets)

open("/tmp/ZAVXCULOG", "w").close()
commands = [check["run"] for check in scenario.get("checks", [])]
commands += [["xcuoverview"], ["xcuoverview", "--json"]]
for number, command in enumerate(commands, 1):
    base = os.path.join(out_dir, f"command{number}")
    with open(base + ".out", "wb") as out, open(base + ".err", "wb") as err:
        try:
            subprocess.run(command, stdout=out, stderr=err, timeout=120, start_new_session=True)
        except (OSError, subprocess.TimeoutExpired) as e:
            err.write(f"{e}\n".encode())

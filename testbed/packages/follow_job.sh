#!/bin/sh
# Follows the package installation job TOVA-N through the host CIM server until
# it leaves Running (at most 200 polls 10 simulated seconds apart), then prints
# its JobState and the run's status line. A job that can't be read ends it at
# once with status 1.
set -u
job="http://root:passthru@127.0.0.1:5988/tova/cimv2:ZAV_ConcreteJob.InstanceID=\"TOVA-$1\""
state=none
for _ in $(seq 200); do
    answer=$(wbemcli gi "$job" JobState) || exit 1
    state=$(echo "$answer" | grep -o 'JobState=[0-9]*')
    case $state in
        JobState=7 | JobState=10) break ;;
    esac
    sleep 10
done
echo "$state"
cat "/tmp/sfcb/tovastatTOVA-$1.txt"
echo

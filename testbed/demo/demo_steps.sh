#!/usr/bin/env bash
# The steps of the demo, run inside a simulated host (scripts/demo.sh starts it
# with testbed/scenarios/two_node.json): the in-band network to both XCUs is
# built from scratch, the node mapping file is written and shown, cimprobe
# lists each XCU's software inventory over the new links, xcuschema imports
# node 0's classes, xcuoverview shows the whole server, the host CIM server
# shows the classes for both nodes, and the package provider installs
# firmware on node 0 through its XCU while xcuwatch follows the job.
set -euo pipefail

step() {
    echo
    echo "==> $*"
}

command -v XCUNTService >/dev/null || {
    echo "demo: XCUNTService is not built yet (expected in $XCU_BUILD_DIR/bin)" >&2
    exit 1
}

echo "A simulated server of two nodes. Each node's XCU sits behind its own IPMI"
echo "device and its own LAN-over-USB NIC; the XCUs answer in network namespaces"
echo "of their own, so nothing leaves this simulated host."
step "IPMI devices and LAN-over-USB NICs the host sees"
ls /dev | grep ipmi
esxcfg-nics -l

step "XCUNTService -dhcp: one virtual switch, port group and VMkernel interface per NIC, switched to DHCP"
XCUNTService -dhcp
esxcfg-vmknic -l

step "DHCP: the address each LAN-over-USB link got"
# The simulated DHCP answers after the scenario's delay; wait for every link.
mapfile -t links < <(esxcfg-nics -l | awk '$2 == "Pseudo" { print $1 }')
for link in "${links[@]}"; do
    for ((i = 0; i < 300; i++)); do
        [[ -n $(ip -4 -o addr show dev "$link") ]] && break
        sleep 0.1
    done
    ip -4 -o addr show dev "$link" | awk '{ print $2 ": " $4 }'
done
echo "The VMkernel interfaces now hold them:"
esxcfg-vmknic -l | awk 'NR == 1 || ($0 ~ /DHCP/ && $3 == "IPv4")'

step "XCUNTService -update: finds the XCU and the node behind every interface, writes the node mapping file"
XCUNTService -update

step "The node mapping file /etc/cim/zav/nodemapping"
cat /etc/cim/zav/nodemapping

step "cimprobe: the software inventory of every node's XCU over its in-band link (HTTPS, certificate verified)"
if ! command -v cimprobe >/dev/null; then
    echo "demo: cimprobe is not built yet" >&2
    exit 1
fi
# Node 0 with the credentials cimprobe fetches over /dev/ipmi0; the other
# nodes with their own in-band accounts on the command line, as the simulated
# XCUs keep them (cimprobe shows the password only as a mask).
first=1
while read -r _ logic dev _ _ xcu; do
    [[ $logic =~ ^[0-9]+$ ]] || continue
    echo
    echo "--- node $logic ($dev, XCU $xcu)"
    if ((first)); then
        cimprobe "$xcu" 5989 root/cimv2 CIM_SoftwareIdentity
        first=0
    else
        read -r user password < <(xcucim --print-account --scenario "$XCU_SCENARIO" --node "$logic")
        cimprobe "$xcu" 5989 root/cimv2 CIM_SoftwareIdentity https "$user" "$password"
    fi
done < <(tail -n +3 /etc/cim/zav/nodemapping)

step "xcuschema: node 0's XCU classes over CIM-XML, converted to MOF and provider registrations, staged for every node"
# The first run forks the import; the next one reports the finished tree with exit status 1.
xcuschema-run
cat /etc/cim/zav/xcu_fw_schema
echo "Staged: $(grep -c '^// ' /tmp/xpt/stage/mofs/zav/xcu0/cimv2/cimv2.mof) classes of root/cimv2 and" \
    "$(grep -c '^// ' /tmp/xpt/stage/mofs/zav/xcu0/interop/interop.mof) of root/interop, for the namespaces:"
grep '^   namespace:' /tmp/xpt/stage/regs/zavxpt.reg | sort -u

step "The starter takes the tree over into the host CIM server's staging area"
xcuschema-takeover
ls /var/lib/sfcb/stage/mofs/zav

step "The host CIM server with the imported classes and the pass-through: the XCU's class and each node's software inventory in zav/xcuN/cimv2"
# Every request on zav/xcuN/cimv2 goes through libxcuproxy to node N's XCU;
# the answers come back in the per-node namespace.
xcuhostcim start 2
echo "--- xcuoverview: every node's link, firmware and staged schema at a glance"
xcuoverview
for n in 0 1; do
    echo
    echo "--- wbemcli gc http://root:****@127.0.0.1:5988/zav/xcu$n/cimv2:ZAV_ComputerSystem (the XCU's class)"
    wbemcli gc "http://root:passthru@127.0.0.1:5988/zav/xcu$n/cimv2:ZAV_ComputerSystem" | tr ',' '\n' | head -n 4
done
for n in 0 1; do
    echo
    echo "--- wbemcli ei http://root:****@127.0.0.1:5988/zav/xcu$n/cimv2:CIM_SoftwareIdentity"
    wbemcli ei "http://root:passthru@127.0.0.1:5988/zav/xcu$n/cimv2:CIM_SoftwareIdentity" \
        ElementName,VersionString | sort
done

step "InstallFromURI on the host: a UEFI and an XCU firmware package for node 0, installed by the package provider through node 0's XCU"
# The descriptors name their payloads; the XCU package needs the UEFI one
# first, so the provider installs UEFI, then the XCU firmware.
cp -r "$XCU_SOURCE_DIR/testbed/packages" /var/tmp/demo-packages
packages='file:///var/tmp/demo-packages/uefi.xml|file:///var/tmp/demo-packages/xcu.xml'
echo "--- xcuplan: what the run will do, read with the provider's own reader, nothing installed"
xcuplan "$packages"
echo
service='http://root:passthru@127.0.0.1:5988/tova/cimv2:QELMA_VMpkgInstallationService'
keys=$(wbemcli ein "$service" | head -n 1 | sed 's/.*QELMA_VMpkgInstallationService\.//')
echo "--- wbemcli cm ...QELMA_VMpkgInstallationService InstallFromURI"
answer=$(wbemcli cm "$service.$keys" "InstallFromURI.URI=\"$packages\"")
echo "$answer" | sed 's/.* InstallFromURI/InstallFromURI/'
job=$(echo "$answer" | grep -o 'TOVA-[0-9]*')
echo
echo "--- xcuwatch $job: the job followed through the host CIM server until it ends"
XCUWATCH_USER=root XCUWATCH_PASSWORD=passthru xcuwatch --interval 0.2 "$job"
echo
echo "--- wbemcli gi ...ZAV_ConcreteJob.InstanceID=\"$job\" JobState,JobStatus"
wbemcli gi "http://root:passthru@127.0.0.1:5988/tova/cimv2:ZAV_ConcreteJob.InstanceID=\"$job\"" \
    JobState,JobStatus | sed 's/.* JobState=/JobState=/'
echo
echo "--- node 0's firmware after the installation"
wbemcli ei 'http://root:passthru@127.0.0.1:5988/zav/xcu0/cimv2:CIM_SoftwareIdentity' \
    ElementName,VersionString | sort
xcuhostcim stop

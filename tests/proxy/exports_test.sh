#!/usr/bin/env bash
# The pass-through libraries export exactly their own names and the controller
# access library's, the pass-through provider only its factories, nothing
# more: an extra symbol could clash with another provider in the host CIM
# server's process.
# Usage: exports_test.sh full|lite|provider LIBRARY
set -euo pipefail
kind=$1
lib=$2
access="InitializeTable GetNetTable cfgnetwork gettimestamp updatetimestamp getNodeNumber
getXCUIP getESXiIP getIPMI connect_ipmi disconnect_ipmi send_kcs_IPMI_command
setup_multinode clean_parsed_complex get_scalability read_complex_descriptor
parse_complex_descriptor get_local_node_info num_nodes_in_partition get_lan_over_usb_path
util_get_xcu_credential util_init_slp_discovery util_find_service util_find_attr
util_slp_srv_callback util_attr_callback util_attr_callback_2 util_xcu_addr_slp_discovery
util_usb_ip_attr_callback util_cmciConnect util_cmciConnect_dhcp check_schema read_schema
write_schema"
case $kind in
full) own="table_sfcc util_get_id_from_ns util_intf_from_ns util_change_namespce
util_release_client util_release_arg util_sfcc_single_data_copy util_sfcc_data_copy
util_new_objpath_from_old util_new_inst_from_old util_enum_instance_name_begin
util_enum_instance_begin util_get_instance_begin util_associator_begin
util_associator_name_begin util_reference_begin util_reference_name_begin util_exec_query
util_create_instance util_modify_instance util_delete_instance util_invoke_method
util_enum_has_next util_get_data_from_enum util_enum_end util_instance_end util_objpath_end" ;;
lite) own="util_enum_instance_name_begin util_enum_instance_begin util_get_instance_begin
util_new_objpath_from_old util_sfcc_single_data_copy util_sfcc_data_copy util_enum_end
util_instance_end" ;;
provider) own="ZAVXPT_Create_InstanceMI ZAVXPT_Create_MethodMI ZAVXPT_Create_AssociationMI"
    access="" ;;
*) echo "unknown library kind $kind" >&2; exit 2 ;;
esac
want=$(printf '%s\n' $own $access | sort -u)
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWGS]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$got" != "$want" ]; then
    echo "exported by $lib, against the expected names:"
    diff <(echo "$want") <(echo "$got") || true
    exit 1
fi
echo "$lib exports its $(echo "$want" | wc -l) names"

// The control and input commands (pad overrides, the input route, save states, turbo,
// the dirty-RAM break and the removed execution controls) and the core inspection
// commands (registers, guest memory, the memory-access record, the execution aids).
#pragma once

// Declares the handlers with one common shape, a request id and the request's JSON line, so they
// can be called alike through a single function pointer type. They return nothing: success and
// failure both reach the client as a reply carrying the id, and a caller can't learn the outcome
// from the call.
void handle_set_input(int id, const char *line);
void handle_press(int id, const char *line);
void handle_pad_status(int id, const char *line);
void handle_rewind_status(int id, const char *line);
void handle_clear_input(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
// Refused while a route is active or when it is full; start in turn refuses a route without steps.
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_status(int id, const char *line);
void handle_savestate(int id, const char *line);
void handle_savestate_status(int id, const char *line);
void handle_snapshot_status(int id, const char *line);
void handle_turbo(int id, const char *line);
void handle_turbo_state(int id, const char *line);
// This and the next three ignore the line and answer with an error that points to what replaces
// them or says why nothing is left to do.
void handle_pause(int id, const char *line);
void handle_continue(int id, const char *line);
void handle_step(int id, const char *line);
void handle_run_to_frame(int id, const char *line);
// Needs both lo and hi, with lo below hi.
void handle_dirty_break_range(int id, const char *line);
void handle_dirty_break_clear(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);

void handle_get_registers(int id, const char *line);
void handle_read_ram(int id, const char *line);  // also dump_ram
void handle_write_ram(int id, const char *line);
void handle_record_frame(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);
void handle_data_shards(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_lockstep(int id, const char *line);
void handle_lockstep_func(int id, const char *line);
void handle_vk_perf(int id, const char *line);
void handle_ce_profile(int id, const char *line);

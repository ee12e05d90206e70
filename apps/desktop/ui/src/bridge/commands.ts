// Calls the native commands of the page's command map, which tools/record-types writes from
// the native command table (records.gen.ts). A name outside the map, a wrong argument key or
// a wrong argument type is a compile error at the call site, so none of them reaches the
// native side.
import { invoke } from './native';
import type { Commands, NoArgs } from './records.gen';

export type { Commands, NoArgs };

export type CommandName = keyof Commands;
export type CommandArgsOf<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];

/** Commands whose arguments may all be left out. */
export type CommandWithoutRequiredArgs = {
  [C in CommandName]: CommandArgsOf<C> extends NoArgs ? C : Partial<CommandArgsOf<C>> extends CommandArgsOf<C> ? C : never;
}[CommandName];

/** Calls a command of the map; rejects with the native error text. */
export function call<C extends CommandWithoutRequiredArgs>(cmd: C, args?: CommandArgsOf<C>): Promise<CommandResult<C>>;
export function call<C extends CommandName>(cmd: C, args: CommandArgsOf<C>): Promise<CommandResult<C>>;
export function call(cmd: CommandName, args: Record<string, unknown> = {}): Promise<unknown> {
  return invoke(cmd, args);
}

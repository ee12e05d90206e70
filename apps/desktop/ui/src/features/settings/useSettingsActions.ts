import { useCallback } from 'react';
import { call, type CommandArgsOf, type CommandName, type CommandResult } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { useLibrarySelect } from '../../stores/library';
import { useToast, type ToastKind } from '../../stores/toasts';

/**
 * A settings command: on success an optional toast and a refresh of the
 * settings copy; a failure shows its text unless the control stays silent.
 */
export function useSettingsCommand() {
  const toast = useToast();
  const refreshConfig = useLibrarySelect((l) => l.refreshConfig);
  return useCallback(
    async <C extends CommandName>(
      cmd: C,
      args: CommandArgsOf<C>,
      options: { success?: string; kind?: ToastKind; refresh?: boolean; silent?: boolean } = {},
    ): Promise<{ ok: true; value: CommandResult<C> } | { ok: false }> => {
      try {
        const value = await call(cmd, args);
        if (options.success) toast(options.success, options.kind ?? 'success');
        if (options.refresh) await refreshConfig();
        return { ok: true, value };
      } catch (e) {
        if (!options.silent) toast(errorText(e), 'error');
        return { ok: false };
      }
    },
    [toast, refreshConfig],
  );
}

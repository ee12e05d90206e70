import { useCallback } from 'react';
import { call, type CommandName } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { CommandArgs } from '../../bridge/native';
import { useLibrary } from '../../stores/library';
import { useToast, type ToastKind } from '../../stores/toasts';

/**
 * A settings command: on success an optional toast and a refresh of the
 * settings copy; a failure shows its text unless the control stays silent.
 */
export function useSettingsCommand() {
  const toast = useToast();
  const { refreshConfig } = useLibrary();
  return useCallback(
    async <T = unknown,>(
      cmd: CommandName,
      args: CommandArgs = {},
      options: { success?: string; kind?: ToastKind; refresh?: boolean; silent?: boolean } = {},
    ): Promise<{ ok: true; value: T } | { ok: false }> => {
      try {
        const value = await call<T>(cmd, args);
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

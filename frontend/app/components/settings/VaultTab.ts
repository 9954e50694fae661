import { defineComponent, h } from 'vue'
import { ShieldCheck } from 'lucide-vue-next'

/**
 * The password vault tab.
 *
 * Its two working sections depend on stores that do not exist yet and are
 * left out until they do, above the fixed details box:
 *  - "Encrypted JSON Password Vault" (the `vault` store: `isInitialized`,
 *    `isUnlocked`, `lock`, `promptUnlock`, `modalMode`/`showModal`, `resetVault`).
 *    "Confirm Reset" awaits `resetVault`: only an answer of true closes the
 *    confirmation; false or a failure keeps it open and shows the error in it
 *    (the danger colours), never as if the reset had worked.
 *  - "Encrypted Profile & Vault Backup" (`exportEncryptedBackup` and
 *    `importEncryptedBackup` of the `vault` store, `loadProfiles` of the
 *    `keychain` store, and `pick_and_read_file` for the backup file).
 * The dialog's Escape and Ctrl+, handling must also stay off while the vault's
 * password dialog is shown (see `keysActive` in SettingsModal).
 */
export default defineComponent({
  name: 'SettingsVaultTab',
  setup() {
    return () => h('div', { class: 'flex flex-col gap-4' }, [
      h('section', { class: 'rounded-lg border border-(--color-border) bg-(--color-bg-card) p-4' }, [
        h('h3', { class: 'mb-2 flex items-center gap-1.5 text-sm font-semibold' }, [h(ShieldCheck, { size: 14, class: 'text-(--color-accent)' }), 'Vault Security Details']),
        h('ul', { class: 'flex flex-col gap-1 text-xs text-(--color-text-muted)' }, [
          h('li', ' • Algorithm: AES-256-GCM with a unique random 96-bit IV per credential. '),
          h('li', ' • Key derivation: PBKDF2-HMAC-SHA256 with 100,000 iterations and a salt. '),
          h('li', ' • Unlocked passwords remain safely in memory for your current session and are discarded upon locking or app exit. '),
        ]),
      ]),
    ])
  },
})

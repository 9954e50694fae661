import { computed, defineComponent, h, ref, type PropType } from 'vue'
import { X } from 'lucide-vue-next'
import {
  FALLBACK_FONT_FAMILIES,
  FONT_SEARCH_THRESHOLD,
  familyListForChoice,
  fontGroups,
  needsCurrentEntry,
  shownFontFamily,
  type FontPickerKind,
} from '../../composables/fontChoices'
import { useSettingsStore } from '../../stores/settings'

const FREE_TEXT_PLACEHOLDERS: Record<FontPickerKind, string> = {
  terminal: 'e.g. "JetBrainsMono NF", monospace',
  browser: 'e.g. "Segoe UI", sans-serif',
}

/**
 * Picks the terminal's or the file browser's font family from the installed
 * fonts, or takes a family list typed in free mode.
 */
export default defineComponent({
  name: 'SettingsFontPicker',
  props: {
    kind: { type: String as PropType<FontPickerKind>, required: true },
  },
  setup(props) {
    const settings = useSettingsStore()
    const search = ref('')
    const freeText = ref(false)

    const familyList = computed({
      get: () => (props.kind === 'terminal' ? settings.terminalFontFamily : settings.browserFontFamily),
      set: (value: string) => {
        if (props.kind === 'terminal') settings.terminalFontFamily = value
        else settings.browserFontFamily = value
      },
    })
    const shown = computed(() => shownFontFamily(familyList.value))

    function choose(name: string) {
      const list = familyListForChoice(props.kind, name, settings.systemFonts)
      if (list !== null) familyList.value = list
    }

    function options() {
      const fonts = settings.systemFonts
      const entries = []
      if (needsCurrentEntry(shown.value, fonts)) {
        entries.push(h('option', { value: shown.value }, ` Current: ${shown.value}`))
      }
      if (fonts.length === 0) {
        for (const fallback of FALLBACK_FONT_FAMILIES[props.kind]) {
          entries.push(h('option', { value: shownFontFamily(fallback.family) }, fallback.label))
        }
      }
      for (const group of fontGroups(props.kind, fonts, search.value)) {
        entries.push(h('optgroup', { label: group.title }, group.fonts.map((font) => h('option', { value: font.name }, font.name))))
      }
      return entries
    }

    function listMode() {
      const showSearch = settings.systemFonts.length > FONT_SEARCH_THRESHOLD
      return [
        showSearch
          ? h('div', { class: 'relative' }, [
              h('input', {
                'type': 'text',
                'class': 'input-theme w-full rounded-md px-2 py-1 pr-7 text-xs',
                'placeholder': 'Search installed fonts...',
                'aria-label': 'Search installed fonts',
                'value': search.value,
                'onInput': (event: Event) => {
                  search.value = (event.target as HTMLInputElement).value
                },
              }),
              search.value
                ? h('button', {
                    'type': 'button',
                    'aria-label': 'Clear search',
                    'class': 'absolute top-1/2 right-1.5 -translate-y-1/2 text-(--color-text-muted)',
                    'onClick': () => {
                      search.value = ''
                    },
                  }, [h(X, { size: 12 })])
                : null,
            ])
          : null,
        h('select', {
          'class': 'input-theme w-full rounded-md px-2 py-1.5 text-xs',
          'aria-label': `${props.kind === 'terminal' ? 'Terminal' : 'File browser'} font family`,
          'value': shown.value,
          'onChange': (event: Event) => choose((event.target as HTMLSelectElement).value),
        }, options()),
      ]
    }

    return () => h('div', { class: 'flex flex-col gap-1.5' }, [
      h('div', { class: 'flex items-center justify-between text-xs' }, [
        h('span', { class: 'text-(--color-text-main)' }, [
          ' Font Family ',
          settings.systemFonts.length > 0
            ? h('span', { class: 'text-(--color-text-muted)' }, ` (${settings.systemFonts.length} available) `)
            : null,
        ]),
        h('button', {
          type: 'button',
          class: 'text-[11px] text-(--color-accent) hover:underline',
          onClick: () => {
            freeText.value = !freeText.value
          },
        }, freeText.value ? 'Choose from list' : 'Custom'),
      ]),
      ...(freeText.value
        ? [h('input', {
            'type': 'text',
            'class': 'input-theme w-full rounded-md px-2 py-1.5 font-mono text-xs',
            'placeholder': FREE_TEXT_PLACEHOLDERS[props.kind],
            'aria-label': 'Font family list',
            'value': familyList.value,
            'onInput': (event: Event) => {
              familyList.value = (event.target as HTMLInputElement).value
            },
          })]
        : listMode()),
    ])
  },
})

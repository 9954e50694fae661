import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vitest/config'

export default defineConfig({
  plugins: [vue()],
  // The aliases the page's build gives the components ("~/shell"; "~/assets/..."
  // in a template becomes a request for "assets/...").
  resolve: {
    alias: {
      '~': fileURLToPath(new URL('./app', import.meta.url)),
      'assets': fileURLToPath(new URL('./app/assets', import.meta.url)),
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.ts'],
    restoreMocks: true,
  },
})

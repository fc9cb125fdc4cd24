// The ecosystem's lint: @companion-module/tools' configuration, with its TypeScript rules.
import { generateEslintConfig } from '@companion-module/tools/eslint/config.mjs'

const baseConfig = await generateEslintConfig({ enableTypescript: true })

export default [
	{ ignores: ['dist/', 'pkg/', 'node_modules/', '*.tgz'] },
	...baseConfig,
	{
		// The tests and the e2e driver run from this package's own dev dependencies.
		files: ['test/**/*.ts', 'e2e/**/*.ts', 'scripts/**/*.mjs', 'eslint.config.mjs'],
		rules: { 'n/no-unpublished-import': 'off', 'n/no-extraneous-import': 'off' },
	},
	{
		// node:test's test() returns a promise the runner itself awaits.
		files: ['test/**/*.ts'],
		rules: {
			'@typescript-eslint/no-floating-promises': [
				'error',
				{ allowForKnownSafeCalls: [{ from: 'package', package: 'node:test', name: ['test'] }] },
			],
		},
	},
]
